// FilePlaces: the one rule both programs follow to place config.ini, r.htm and the local pages.
#include "FilePlaces.h"

#include "ProgramFolder.h"

#include <cerrno>
#include <cstdlib>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef TARVIK_INSTALLED_PROGRAM_DIR
#define TARVIK_INSTALLED_PROGRAM_DIR ""
#endif

namespace tarvik {

namespace {

const char *const ConfigFileName = "config.ini";
const char *const ReplyFileName = "r.htm";

std::string withSlash(std::string folder)
{
    // An empty folder becomes "/", so an empty $HOME in baseFolder gives "/.config/".
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// The folder's real path with a trailing '/', or an empty text when it does not exist.
std::string realFolder(const std::string &folder)
{
    if (folder.empty())
        return std::string();
    // With a null buffer, realpath allocates the result, which is freed just below; links and ".."
    // are resolved here.
    char *resolved = ::realpath(folder.c_str(), nullptr);
    if (!resolved)
        return std::string();
    std::string real = withSlash(resolved);
    std::free(resolved);
    return real;
}

// $XDG_..._HOME when it is absolute, else the home's fallback ("~/.config", "~/.cache").
std::string baseFolder(const std::string &variable, const std::string &home, const char *fallback)
{
    // A relative value such as "cfg" is ignored and the home-based fallback is used.
    if (!variable.empty() && variable[0] == '/')
        return withSlash(variable);
    return withSlash(home) + fallback + '/';
}

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

FilePlaces currentPlaces()
{
    const FilePlaces places = PlacesFor(CurrentPlaceInputs());
    // Folders are created only for the per-user places; when the program folder is used, both
    // folders are the program folder.
    if (places.configFolder != places.programFolder) {
        MakePrivateFolder(places.configFolder);
        MakePrivateFolder(places.replyFolder);
    }
    return places;
}

} // namespace

FilePlaces PlacesFor(const PlaceInputs &inputs)
{
    FilePlaces places;
    places.programFolder = withSlash(inputs.programFolder);
    const std::string installed = realFolder(inputs.installedFolder);
    // Both folders are resolved to their real paths, so a link that leads to the installed folder
    // also counts as installed; an empty or missing installed folder never matches.
    places.installed = !installed.empty() && realFolder(inputs.programFolder) == installed;
    if (!places.installed) {
        places.untrusted = WhyUntrusted(places.programFolder, inputs.user);
        // config.ini is checked before r.htm, and only while no reason has been found, so the
        // first reason found is the one kept.
        for (const char *name : {ConfigFileName, ReplyFileName}) {
            if (places.untrusted.empty())
                places.untrusted = WhyUntrustedWithFolder(places.programFolder + name, inputs.user);
        }
    }
    if (places.installed || !places.untrusted.empty()) {
        places.configFolder = baseFolder(inputs.configHome, inputs.home, ".config") + "tarvik/";
        places.replyFolder = baseFolder(inputs.cacheHome, inputs.home, ".cache") + "tarvik/";
    } else {
        places.configFolder = places.programFolder;
        places.replyFolder = places.programFolder;
    }
    return places;
}

std::string PlacesNotice(const FilePlaces &places)
{
    if (places.untrusted.empty())
        return std::string();
    return places.untrusted + ": " + ConfigFileName + " is kept in " + places.configFolder + " and " + ReplyFileName
           + " in " + places.replyFolder + " instead";
}

PlaceInputs CurrentPlaceInputs()
{
    PlaceInputs inputs;
    inputs.programFolder = ProgramFolder();
    inputs.installedFolder = TARVIK_INSTALLED_PROGRAM_DIR;
    inputs.configHome = environment("XDG_CONFIG_HOME");
    inputs.cacheHome = environment("XDG_CACHE_HOME");
    inputs.home = environment("HOME");
    // This also runs when $HOME is set but empty, since getenv's value is kept as an empty text.
    if (inputs.home.empty()) {
        if (const struct passwd *user = ::getpwuid(::getuid()))
            inputs.home = user->pw_dir ? user->pw_dir : "";
    }
    return inputs;
}

bool MakePrivateFolder(const std::string &folder)
{
    std::string path = folder;
    // Trailing slashes are stripped but a lone "/" is kept, so "/a/b//" becomes "/a/b".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty())
        return true;
    struct stat st;
    // A path that exists counts only if it is a directory; an ordinary file there gives false.
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const auto slash = path.rfind('/');
    // Parents are made first by recursion; slash > 0 stops it at the root, so "/a" never recurses
    // into "".
    if (slash != std::string::npos && slash > 0 && !MakePrivateFolder(path.substr(0, slash)))
        return false;
    // EEXIST covers a folder that appears between the stat and the mkdir.
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string ConfigFilePath()
{
    // Each call works out the places again and may create the per-user folders.
    return currentPlaces().configFolder + ConfigFileName;
}

std::string ReplyFilePath()
{
    return currentPlaces().replyFolder + ReplyFileName;
}

std::string LocalPagePath(const std::string &name)
{
    // Local pages always come from the program folder, whatever the rule chose for config.ini.
    return withSlash(ProgramFolder()) + name;
}

} // namespace tarvik
