// TaskCatalogue: the fixed table of the control center's tasks and what choosing each one does.
#pragma once

#include <string>
#include <vector>

namespace tarvik::cc {

enum class TaskAction {
    AccountPage,  // argument: URL suffix (port and path) of the account URL
    ProviderPage, // argument: path under ProviderSite
    BillingPage,  // argument: path under BillingSite
    WebmailPage,  // account check, then the webmail URL
    LocalPage,    // argument: file name in the executable's folder
    SettingsDialog,
    TicketDialog,
    TracerouteTool,
    ManualDocument, // argument: file name in the executable's folder
    OutsideSite,    // argument: address for the default web browser
    NoAction,
};

struct TaskEntry {
    const char *caption;
    const char *matchName; // nullptr: choosing the task finds nothing
    const char *group;     // nullptr: a top-level task
    bool inTaskList;
    const char *description; // "" for the task that is not in the task list
    TaskAction action;
    const char *argument; // nullptr where the action takes none
};

namespace TaskCatalogue {

// Every task in table order: the 14 top-level tasks, then each group's tasks.
const std::vector<TaskEntry> &Tasks();
// The groups in side-tree order.
const std::vector<const char *> &Groups();

} // namespace TaskCatalogue

// The entry whose match name equals the caption with the letters a-z upper-cased, or nullptr.
const TaskEntry *LookupTask(const std::string &caption);

} // namespace tarvik::cc
