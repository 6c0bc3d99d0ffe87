// TaskCatalogue: the 55 tasks of the control center, their groups and their actions.
#include "TaskCatalogue.h"

#include "ProviderEndpoints.h"

#include <cstring>

namespace tarvik::cc {

namespace TaskCatalogue {

const std::vector<TaskEntry> &Tasks()
{
    static const std::vector<TaskEntry> tasks = {
        {"About", "ABOUT", nullptr, true, "About this program", TaskAction::LocalPage, "about.htm"},
        {"Account Settings", "ACCOUNT SETTINGS", nullptr, true, "Configure this program. Setup your domain, username and password", TaskAction::SettingsDialog, nullptr},
        {"Usage Meter", nullptr, nullptr, true, "View how much space, bandwidth and resources you have consumed", TaskAction::NoAction, nullptr},
        {"System News", "SYSTEM NEWS", nullptr, true, "View current events & annoucements", TaskAction::ProviderPage, "/netstatus/"},
        {"Network Status", "NETWORK STATUS", nullptr, true, "View the current network health & status", TaskAction::ProviderPage, "/netstatus/"},
        {"Access Tarvik Control Panel", "ACCESS TARVIK CONTROL PANEL", nullptr, true, "Access your online control panel (easy version)", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/index.html"},
        {"Access Web Control Panel", "ACCESS WEB CONTROL PANEL", nullptr, true, "Access your online control panel (expert/detailed version)", TaskAction::AccountPage, ":2082/frontend/corporate/index.html"},
        {"Support Center/FAQ", "SUPPORT CENTER/FAQ", nullptr, true, "Knowledge base, references & FAQs!", TaskAction::ProviderPage, "/supportcenter/"},
        {"Edit Contact Information", "EDIT CONTACT INFORMATION", nullptr, true, "Enter your email address here. This is how we will get in touch with you", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/contact/index.html"},
        {"Update Credit Card", "UPDATE CREDIT CARD", nullptr, true, "Update your credit card to avoid service disruptions.", TaskAction::BillingPage, "/updatecard.html"},
        {"Benchmark Tool", "BENCHMARK TOOL", nullptr, true, "Diagnose and test your connection speed using this tool", TaskAction::TracerouteTool, nullptr},
        {"Create New Ticket", "CREATE NEW TICKET", nullptr, true, "Submit your support questions here", TaskAction::TicketDialog, nullptr},
        {"Access Webmail", "ACCESS WEBMAIL", nullptr, true, "Check and send e-mail messages through the web.", TaskAction::WebmailPage, nullptr},
        {"Control Panel Manual", "CONTROL PANEL MANUAL", nullptr, true, "The partial guide to working your control panel", TaskAction::ManualDocument, "cpmanual.pdf"},
        {"Apache Handlers", "APACHE HANDLERS", "Management", true, "A user-friendly way of creating Apache Handlers.", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/mime/handle.html"},
        {"Backup Website", "BACKUP WEBSITE", "Management", true, "Download a backup of your entire site (as a zip file).", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/backup/index.html"},
        {"CGI Scripts", "CGI SCRIPTS", "Management", true, "Give your site that extra edge with these handy CGI scripts.", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/cgi/index.html"},
        {"Change Password", "CHANGE PASSWORD", "Management", true, "Change global password (frontpage, mail, ftp, control panel)", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/passwd/index.html"},
        {"Cron Jobs", "CRON JOBS", "Management", true, "Allows you to automatically run programs at certain times of the day.", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/cron/index.html"},
        {"Error Pages", "ERROR PAGES", "Management", true, "Use your own customized error pages rather than the default boring ones you see.", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/err/index.html"},
        {"File Manager", "FILE MANAGER", "Management", true, "Upload and manage files on your website.", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/files/index.html"},
        {"FrontPage Extensions", "FRONTPAGE EXTENSIONS", "Management", true, "Install/Remove Front Page Extensions on your account.", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/fp/index.html"},
        {"Manage FTP Accounts", "MANAGE FTP ACCOUNTS", "Management", true, "Manage FTP accounts, setup Anonymous FTP, and terminate active FTP sessions.", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/ftp/index.html"},
        {"URL Redirection", "URL REDIRECTION", "Management", true, "Redirect one URL to another.", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/mime/redirect.html"},
        {"Mime-Types", "MIME-TYPES", "Management", true, "Some servers need to learn the program you are using, this is an easy way of producing mime/handlers.", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/mime/mime.html"},
        {"mySQL Databases", "MYSQL DATABASES", "Management", true, "Manage your database with this web-based tool.", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/sql/index.html"},
        {"Network Tools", "NETWORK TOOLS", "Management", true, "Traceroute / Lookup a domain", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/net/index.html"},
        {"OpenPGP Keys", "OPENPGP KEYS", "Management", true, "Encrypt/Decrypt with OpenPGP", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/gpg/index.html"},
        {"Password Protect Folders", "PASSWORD PROTECT FOLDERS", "Management", true, "Password protect certain directories and manage .htaccess files.", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/htaccess/index.html"},
        {"Sub-Domains", "SUB-DOMAINS", "Management", true, "Create sub-websites off of your domain name e.g.(subdomain.yourdomain.com)", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/subdomain/index.html"},
        {"Telnet/SSH", "TELNET/SSH", "Management", true, "Access your site from a SECURE Virtual DOS-prompt terminal.", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/telnet/index.html"},
        {"Install Agora Shopping Cart", "INSTALL AGORA SHOPPING CART", "Ecommerce", true, "User friendly, feature-packed shopping cart system. Designed for small-medium size businesses. Recommended for all user levels.", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/acart/index.html"},
        {"Install Interchange Cart", "INSTALL INTERCHANGE CART", "Ecommerce", true, "Build an online shop and sell goods on the Web with this shopping cart system. Enterprise-level shopping cart. Not recommended for new users", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/cart/index.html"},
        {"Secure Server (SSL)", "SECURE SERVER (SSL)", "Ecommerce", true, "Fill in our online form and get your own SSL account.", TaskAction::BillingPage, "/createssl.html"},
        {"Auto Responders", "AUTO RESPONDERS", "Email", true, "Automatically reply to incoming e-mails with a customize message.", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/mail/autores.html"},
        {"Catch-All Address", "CATCH-ALL ADDRESS", "Email", true, "Ensure all e-mail sent to your domain name is received.", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/mail/def.html"},
        {"Forwarders", "FORWARDERS", "Email", true, "Create and manage mail forwarders (aliases) to route mail anywhere.", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/mail/fwds.html"},
        {"Mailing Lists", "MAILING LISTS", "Email", true, "A mailing list allows subscribers to interact with one another by emailing to the list.  Their email is then distributed to all of the subscribers.", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/mail/lists.html"},
        {"MX Records", "MX RECORDS", "Email", true, "Edit your MX mail records to re-route mail.", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/mail/mx.html"},
        {"POP3/Email Accounts", "POP3/EMAIL ACCOUNTS", "Email", true, "Create, edit, change passwords, and delete POP3 e-mail accounts.", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/mail/pops.html"},
        {"SPAM Assasin", "SPAM ASSASIN", "Email", true, "Eliminate SPAM mails from coming, automatically!", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/mail/spam.html"},
        {"SPAM Blocker", "SPAM BLOCKER", "Email", true, "Set-up mail rules to prevent receiving messages from addresses you specify.", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/mail/blocks.html"},
        {"Webmail", "WEBMAIL", "Email", true, "Check and send e-mail messages through the web.", TaskAction::AccountPage, ":2095/"},
        {"Forum Board", "FORUM BOARD", "e-Services/Install", true, "Add this top, free discussion board to your site within minutes!", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/cgi/xmb.html"},
        {"Java Chatroom", "JAVA CHATROOM", "e-Services/Install", true, "Create a realtime chatroom on your webpage.", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/chat/index.html"},
        {"SubmitPRO", "SUBMITPRO", "e-Services/Install", true, "Submit your site to multiple search engines with this time saving script.", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/submit/index.html"},
        {"Web Page Editor", "WEB PAGE EDITOR", "e-Services/Install", true, "Build amazing sites with this free HTML editor!", TaskAction::OutsideSite, EditorSite},
        {"phpChatroom", "PHPCHATROOM", "e-Services/Install", true, "Install an easy-to-use multi-room chat script based on PHP and mySQL.", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/cgi/phpchat.html"},
        {"Analog Statistics", "ANALOG STATISTICS", "Web Statistics", true, "View a lightweight statisics report on your site.", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/stats/analog.html"},
        {"Download Raw Log Files", nullptr, "Web Statistics", false, "", TaskAction::NoAction, nullptr},
        {"Show Error Logs", "SHOW ERROR LOGS", "Web Statistics", true, "Show site errors, images not loading, missing files. Useful for debugging CGI scripts.", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/stats/errlog.html"},
        {"Show Latest Visitors", "SHOW LATEST VISITORS", "Web Statistics", true, "See the latest visitors who came to your site", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/stats/lastvistors.html"},
        {"Sub-Domain Stats", "SUB-DOMAIN STATS", "Web Statistics", true, "View Sub-Domain Statistics", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/subdomain/logs.html"},
        {"View Bandwidth Usage", "VIEW BANDWIDTH USAGE", "Web Statistics", true, "Show how many bytes of transfer your site has consumed.", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/stats/bandwidth.html"},
        {"Webalizer Statistics", "WEBALIZER STATISTICS", "Web Statistics", true, "View a detailed statisics report with charts and graphs.", TaskAction::AccountPage, ":2082/frontend/corporate/tarvik/stats/webalizer.html"},
    };
    return tasks;
}

const std::vector<const char *> &Groups()
{
    static const std::vector<const char *> groups = {"Management", "Ecommerce", "Email", "e-Services/Install",
                                                     "Web Statistics"};
    return groups;
}

} // namespace TaskCatalogue

const TaskEntry *LookupTask(const std::string &caption)
{
    std::string key = caption;
    for (char &c : key) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    for (const TaskEntry &entry : TaskCatalogue::Tasks()) {
        if (entry.matchName && key == entry.matchName)
            return &entry;
    }
    return nullptr;
}

} // namespace tarvik::cc
