// Tests of the task catalogue: its shape, its counts by action, and caption lookup.
#include "TaskCatalogue.h"

#include <QtTest>

#include <map>
#include <set>

using namespace tarvik;
using namespace tarvik::cc;

Q_DECLARE_METATYPE(TaskAction)

class TestTaskCatalogue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void shape();
    void countsByKind_data();
    void countsByKind();
    void groups_data();
    void groups();
    void lookup_data();
    void lookup();
    void matchNamesAreUpperCasedCaptions();
};

void TestTaskCatalogue::shape()
{
    const auto &tasks = TaskCatalogue::Tasks();
    QCOMPARE(tasks.size(), std::size_t(55));
    int top = 0;
    int inList = 0;
    bool groupSeen = false;
    for (const TaskEntry &t : tasks) {
        if (!t.group) {
            QVERIFY2(!groupSeen, "top-level tasks come before every group");
            ++top;
        } else {
            groupSeen = true;
        }
        inList += t.inTaskList ? 1 : 0;
    }
    QCOMPARE(top, 14);
    QCOMPARE(inList, 54);
    QCOMPARE(QString::fromUtf8(tasks.front().caption), QStringLiteral("About"));
    QCOMPARE(QString::fromUtf8(tasks.back().caption), QStringLiteral("Webalizer Statistics"));
    const TaskEntry *raw = nullptr;
    for (const TaskEntry &t : tasks)
        if (!t.inTaskList)
            raw = &t;
    QVERIFY(raw);
    QCOMPARE(QString::fromUtf8(raw->caption), QStringLiteral("Download Raw Log Files"));
    QCOMPARE(QString::fromUtf8(raw->description), QString());
}

void TestTaskCatalogue::countsByKind_data()
{
    QTest::addColumn<TaskAction>("kind");
    QTest::addColumn<int>("count");
    QTest::newRow("AccountPage") << TaskAction::AccountPage << 41;
    QTest::newRow("ProviderPage") << TaskAction::ProviderPage << 3;
    QTest::newRow("BillingPage") << TaskAction::BillingPage << 2;
    QTest::newRow("WebmailPage") << TaskAction::WebmailPage << 1;
    QTest::newRow("LocalPage") << TaskAction::LocalPage << 1;
    QTest::newRow("SettingsDialog") << TaskAction::SettingsDialog << 1;
    QTest::newRow("TicketDialog") << TaskAction::TicketDialog << 1;
    QTest::newRow("TracerouteTool") << TaskAction::TracerouteTool << 1;
    QTest::newRow("ManualDocument") << TaskAction::ManualDocument << 1;
    QTest::newRow("OutsideSite") << TaskAction::OutsideSite << 1;
    QTest::newRow("NoAction") << TaskAction::NoAction << 2;
}

void TestTaskCatalogue::countsByKind()
{
    QFETCH(TaskAction, kind);
    QFETCH(int, count);
    int n = 0;
    int port2095 = 0;
    for (const TaskEntry &t : TaskCatalogue::Tasks()) {
        if (t.action != kind)
            continue;
        ++n;
        if (kind == TaskAction::AccountPage) {
            const QString suffix = QString::fromUtf8(t.argument);
            QVERIFY2(suffix.startsWith(":2082/frontend/corporate/") || suffix == ":2095/", t.caption);
            port2095 += suffix.startsWith(":2095") ? 1 : 0;
        }
    }
    QCOMPARE(n, count);
    if (kind == TaskAction::AccountPage)
        QCOMPARE(port2095, 1);
}

void TestTaskCatalogue::groups_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("count");
    QTest::newRow("Management") << "Management" << 17;
    QTest::newRow("Ecommerce") << "Ecommerce" << 3;
    QTest::newRow("Email") << "Email" << 9;
    QTest::newRow("e-Services/Install") << "e-Services/Install" << 5;
    QTest::newRow("Web Statistics") << "Web Statistics" << 7;
}

void TestTaskCatalogue::groups()
{
    QFETCH(QString, group);
    QFETCH(int, count);
    QVERIFY(std::find_if(TaskCatalogue::Groups().begin(), TaskCatalogue::Groups().end(),
                         [&](const char *g) { return group == QLatin1String(g); })
            != TaskCatalogue::Groups().end());
    int n = 0;
    for (const TaskEntry &t : TaskCatalogue::Tasks())
        n += (t.group && group == QLatin1String(t.group)) ? 1 : 0;
    QCOMPARE(n, count);
    QVERIFY2(!LookupTask(group.toStdString()), "a group caption finds nothing");
}

void TestTaskCatalogue::lookup_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("found");
    QTest::addColumn<TaskAction>("kind");
    QTest::addColumn<QString>("argument");

    QTest::newRow("exact") << "File Manager" << true << TaskAction::AccountPage
                           << ":2082/frontend/corporate/tarvik/files/index.html";
    QTest::newRow("other case") << "fILE mANAGER" << true << TaskAction::AccountPage
                                << ":2082/frontend/corporate/tarvik/files/index.html";
    QTest::newRow("trailing blank") << "File Manager " << false << TaskAction::NoAction << "";
    QTest::newRow("leading blank") << " File Manager" << false << TaskAction::NoAction << "";
    QTest::newRow("empty") << "" << false << TaskAction::NoAction << "";
    QTest::newRow("usage meter") << "Usage Meter" << false << TaskAction::NoAction << "";
    QTest::newRow("raw logs") << "Download Raw Log Files" << false << TaskAction::NoAction << "";
    QTest::newRow("system news") << "System News" << true << TaskAction::ProviderPage << "/netstatus/";
    QTest::newRow("network status") << "Network Status" << true << TaskAction::ProviderPage << "/netstatus/";
    QTest::newRow("support center") << "Support Center/FAQ" << true << TaskAction::ProviderPage << "/supportcenter/";
    QTest::newRow("webmail in group") << "Webmail" << true << TaskAction::AccountPage << ":2095/";
    QTest::newRow("access webmail") << "Access Webmail" << true << TaskAction::WebmailPage << "";
    QTest::newRow("expert panel") << "Access Web Control Panel" << true << TaskAction::AccountPage
                                  << ":2082/frontend/corporate/index.html";
    QTest::newRow("credit card") << "Update Credit Card" << true << TaskAction::BillingPage << "/updatecard.html";
    QTest::newRow("ssl") << "Secure Server (SSL)" << true << TaskAction::BillingPage << "/createssl.html";
    QTest::newRow("about") << "about" << true << TaskAction::LocalPage << "about.htm";
    QTest::newRow("manual") << "Control Panel Manual" << true << TaskAction::ManualDocument << "cpmanual.pdf";
    QTest::newRow("settings") << "Account Settings" << true << TaskAction::SettingsDialog << "";
    QTest::newRow("ticket") << "Create New Ticket" << true << TaskAction::TicketDialog << "";
    QTest::newRow("benchmark") << "Benchmark Tool" << true << TaskAction::TracerouteTool << "";
    QTest::newRow("editor") << "Web Page Editor" << true << TaskAction::OutsideSite << "";
    QTest::newRow("visitors typo kept") << "Show Latest Visitors" << true << TaskAction::AccountPage
                                        << ":2082/frontend/corporate/tarvik/stats/lastvistors.html";
    // Only a-z are upper-cased: a non-ASCII letter keeps its case and so does not match.
    QTest::newRow("non-ascii") << QString::fromUtf8("Fil\xc3\xa9 Manager") << false << TaskAction::NoAction << "";
}

void TestTaskCatalogue::lookup()
{
    QFETCH(QString, caption);
    QFETCH(bool, found);
    QFETCH(TaskAction, kind);
    QFETCH(QString, argument);
    const TaskEntry *entry = LookupTask(caption.toStdString());
    QCOMPARE(entry != nullptr, found);
    if (!found)
        return;
    QCOMPARE(entry->action, kind);
    if (kind == TaskAction::OutsideSite)
        QVERIFY(QString::fromUtf8(entry->argument).startsWith("http"));
    else
        QCOMPARE(QString::fromUtf8(entry->argument ? entry->argument : ""), argument);
}

void TestTaskCatalogue::matchNamesAreUpperCasedCaptions()
{
    std::set<std::string> names;
    for (const TaskEntry &t : TaskCatalogue::Tasks()) {
        if (!t.matchName) {
            QCOMPARE(t.action, TaskAction::NoAction);
            continue;
        }
        QVERIFY2(names.insert(t.matchName).second, t.matchName);
        QCOMPARE(QString::fromUtf8(t.matchName), QString::fromUtf8(t.caption).toUpper());
        QCOMPARE(LookupTask(t.caption), &t);
    }
    QCOMPARE(names.size(), std::size_t(53));
}

QTEST_APPLESS_MAIN(TestTaskCatalogue)
#include "tst_taskcatalogue.moc"
