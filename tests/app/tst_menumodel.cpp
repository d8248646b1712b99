/*
 * Builds menus from hand-filled models and compares them, as lines of text, with the expected
 * entries. render() turns the item tree into lines, and submenu() picks out the children of one
 * titled submenu. The table-driven tests start from plainModel(), change the fields a row is about
 * and derive the expected lines from plainAppearance or from shared head and middle parts. No
 * application object of the program is involved: build() gets its input from the model's fields,
 * so a case is fully described by its row.
 */
#include "app/MenuModel.h"

#include <QTest>

using namespace sonarglow;

namespace {
// One line per entry: separators "---", submenus "> Title (detail)" with their children indented, actions
// "Title (detail) <id>" with "[x]" when checked, "[disabled]" and "[icon key]" where they apply.
QStringList render(const QList<MenuItem>& items, const QString& indent = {})
{
    // The parts are appended in a fixed order: title, detail, id, check mark, disabled mark, icon.
    // Expected strings have to keep that order, as in "beta (playing) <> [disabled] [icon beta]".
    QStringList lines;
    for (const MenuItem& item : items) {
        QString line = indent;
        if (item.kind == MenuItem::Separator) {
            lines << line + "---";
            continue;
        }
        line += item.kind == MenuItem::Submenu ? "> " + item.title : item.title;
        if (!item.detail.isEmpty())
            line += " (" + item.detail + ")";
        // The angle brackets are written even when the id is empty, so an entry without an action
        // shows as "<>".
        if (item.kind != MenuItem::Submenu)
            line += " <" + item.id + ">";
        if (item.checked)
            line += " [x]";
        if (!item.enabled)
            line += " [disabled]";
        if (!item.iconBundleId.isEmpty())
            line += " [icon " + item.iconBundleId + "]";
        lines << line;
        if (item.kind == MenuItem::Submenu)
            lines << render(item.children, indent + "  ");
    }
    return lines;
}

// The lines of one submenu's children.
QStringList submenu(const QList<MenuItem>& items, const QString& title)
{
    // Searches the top level by exact title, without the detail, and renders the children with no
    // indent. If nothing matches, the placeholder line below makes the failed comparison say why.
    for (const MenuItem& item : items) {
        if (item.kind == MenuItem::Submenu && item.title == title)
            return render(item.children);
    }
    return {"(no " + title + " submenu)"};
}

AudioDevice device(const QString& uid, const QString& name, bool isDefault = false)
{
    AudioDevice d;
    d.uid = uid;
    d.name = name;
    d.isDefault = isDefault;
    return d;
}

// The key ends up in bundleId, from which the menu takes its icon key. Left empty, it gives a line
// without an "[icon ...]" part.
AudioProcess process(const QString& name, float levelDb, bool audible, const QString& key = {})
{
    AudioProcess p;
    p.name = name;
    p.levelDb = levelDb;
    p.audible = audible;
    p.bundleId = key;
    return p;
}

// The baseline of the rows: fields not set here keep MenuModel's defaults. The two ids set here
// are the ones plainAppearance shows as checked.
MenuModel plainModel()
{
    MenuModel model;
    model.activeViz = "bars";
    model.gradientId = "signature";
    return model;
}

// Rows edit copies of this list by index, so its order matters: 0 to 4 are the colours, 6 to 10
// the looks, 12 the compact strip, with separators at 5 and 11. A new entry shifts the indices
// used below.
const QStringList plainAppearance = {
    "Signature <gradient:signature> [x]", "Ember <gradient:ember>", "Lagoon <gradient:lagoon>",
    "Rainbow <gradient:rainbow>", "Adaptive mono <gradient:mono>", "---", "Bars <viz:bars> [x]",
    "Mirror <viz:mirror>", "Lines <viz:lines>", "Ring <viz:ring>", "Terrain <viz:ridge>", "---",
    "Compact strip <toggle-compact>"};
} // namespace

// Lets a MenuModel travel through a QVariant, which the "model" columns of the test tables need.
Q_DECLARE_METATYPE(MenuModel)

class MenuModelTest : public QObject {
    Q_OBJECT
private slots:
    void wholeMenuWithNothingExtra();
    void submenus_data();
    void submenus();
    void topLevel_data();
    void topLevel();
    void playingOrder();
};

void MenuModelTest::wholeMenuWithNothingExtra()
{
    QStringList expected = {"> Source (All system audio)", "  All system audio <source:> [x]", "---",
                            "> Appearance"};
    for (const QString& line : plainAppearance)
        expected << "  " + line;
    expected << QStringList{"Include microphone input <toggle-input>",
                            "---",
                            "System Audio Access\u2026 <request-permission>",
                            "---",
                            "Settings\u2026 <settings>",
                            "Show Splash <show-splash>",
                            "Welcome to sonarglow\u2026 <welcome>",
                            "---",
                            "Show Welcome at Startup <toggle-welcome-at-startup>",
                            "---",
                            "Quit sonarglow <quit>"};
    QCOMPARE(render(plainModel().build()), expected);
}

void MenuModelTest::submenus_data()
{
    QTest::addColumn<MenuModel>("model");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("lines");

    MenuModel devices = plainModel();
    // The default device is the one marked "(output)". The ampersand in the second name is
    // expected unchanged, so build() does no escaping for widgets.
    devices.devices = {device("speakers", "Built-in Speakers", true), device("usb", "USB & DAC")};
    QTest::newRow("devices, whole mix") << devices << "Source"
                                        << QStringList{"All system audio <source:> [x]", "---",
                                                       "Built-in Speakers (output) <source:speakers>",
                                                       "USB & DAC <source:usb>"};
    MenuModel chosen = devices;
    chosen.sourceUid = "usb";
    QTest::newRow("devices, one chosen") << chosen << "Source"
                                         << QStringList{"All system audio <source:>", "---",
                                                        "Built-in Speakers (output) <source:speakers>",
                                                        "USB & DAC <source:usb> [x]"};
    // A chosen device that is not listed leaves the submenu without a check mark: the choice does
    // not fall back to the whole mix.
    MenuModel gone = devices;
    gone.sourceUid = "unplugged";
    QTest::newRow("chosen device not listed") << gone << "Source"
                                              << QStringList{"All system audio <source:>", "---",
                                                             "Built-in Speakers (output) <source:speakers>",
                                                             "USB & DAC <source:usb>"};

    MenuModel gpu = plainModel();
    gpu.gpuLooksAvailable = true;
    gpu.activeViz = "strands";
    gpu.gradientId = "lagoon";
    QStringList gpuLines = plainAppearance;
    gpuLines[0] = "Signature <gradient:signature>";
    gpuLines[2] = "Lagoon <gradient:lagoon> [x]";
    gpuLines[6] = "Bars <viz:bars>";
    // Inserted after the edits at 0, 2 and 6, and those lie below 10 and would not move anyway.
    // Strands takes index 10, between Ring and Terrain, and pushes Terrain to 11.
    gpuLines.insert(10, "Strands <viz:strands> [x]");
    QTest::newRow("GPU: strands offered") << gpu << "Appearance" << gpuLines;

    // The two fallbacks differ: an empty look checks Bars, so index 6 keeps its mark, while an
    // unknown colour id checks no colour.
    MenuModel noLook = plainModel();
    noLook.activeViz.clear();
    noLook.gradientId = "nonexistent";
    QStringList noLookLines = plainAppearance;
    noLookLines[0] = "Signature <gradient:signature>";
    QTest::newRow("no look saved checks bars") << noLook << "Appearance" << noLookLines;

    MenuModel ridge = plainModel();
    ridge.activeViz = "ridge";
    ridge.compact = true;
    QStringList ridgeLines = plainAppearance;
    ridgeLines[6] = "Bars <viz:bars>";
    ridgeLines[10] = "Terrain <viz:ridge> [x]";
    ridgeLines[12] = "Compact strip <toggle-compact> [x]";
    QTest::newRow("terrain, compact") << ridge << "Appearance" << ridgeLines;

    // Availability alone offers the notch entry. The auto-hide entry joins it once the panel is in
    // use, as the next row shows.
    MenuModel notchOffered = plainModel();
    notchOffered.notchAvailable = true;
    QTest::newRow("notch available, strip in use")
        << notchOffered << "Appearance" << (plainAppearance + QStringList{"Draw in the notch <toggle-notch>"});

    MenuModel notchInUse = notchOffered;
    notchInUse.notchInUse = true;
    notchInUse.notchAutoHide = true;
    QTest::newRow("notch in use")
        << notchInUse << "Appearance"
        << (plainAppearance + QStringList{"Draw in the notch <toggle-notch> [x]",
                                          "Hide notch panel when silent <toggle-auto-hide> [x]"});

    MenuModel obscured = notchInUse;
    obscured.barObscured = true;
    obscured.notchAutoHide = false;
    QTest::newRow("notch in use, status item hidden")
        << obscured << "Appearance"
        << (plainAppearance + QStringList{"Draw in the notch (status item hidden) <toggle-notch> [x]",
                                          "Hide notch panel when silent <toggle-auto-hide>"});
}

void MenuModelTest::submenus()
{
    QFETCH(MenuModel, model);
    QFETCH(QString, title);
    QFETCH(QStringList, lines);
    QCOMPARE(submenu(model.build(), title), lines);
}

void MenuModelTest::topLevel_data()
{
    QTest::addColumn<MenuModel>("model");
    QTest::addColumn<QStringList>("lines");
    // The top level from the microphone entry on.
    const QStringList head = {"Include microphone input <toggle-input>", "---",
                              "System Audio Access\u2026 <request-permission>"};
    // Kept apart from head because the restart entry, when there is one, goes between the two.
    const QStringList middle = {"---", "Settings\u2026 <settings>", "Show Splash <show-splash>"};

    // One retry is the highest count that must still show no restart entry; the next row has two
    // and expects it.
    MenuModel once = plainModel();
    once.captureRetries = 1;
    QTest::newRow("one retry: no restart")
        << once << head + middle + QStringList{"Welcome to sonarglow\u2026 <welcome>", "---",
                                               "Show Welcome at Startup <toggle-welcome-at-startup>", "---",
                                               "Quit sonarglow <quit>"};

    MenuModel services = plainModel();
    services.captureRetries = 2;
    services.inputEnabled = true;
    // canCheckForUpdates is left at its default, so the update entry is present but disabled. In
    // the same way hasAnalytics without analyticsEnabled gives an entry with no check mark.
    services.hasUpdater = true;
    services.loginItemSupported = true;
    services.loginItemEnabled = true;
    services.welcomeAtStartup = true;
    services.hasAnalytics = true;
    QStringList withHead = head;
    withHead[0] = "Include microphone input <toggle-input> [x]";
    QTest::newRow("two retries and every service")
        << services
        << withHead + QStringList{"Restart sonarglow <restart>"} + middle
               + QStringList{"Check for Updates\u2026 <check-for-updates> [disabled]",
                             "Welcome to sonarglow\u2026 <welcome>", "---", "Open at Login <toggle-login> [x]",
                             "Show Welcome at Startup <toggle-welcome-at-startup> [x]",
                             "Send Anonymous Usage Data <toggle-analytics>", "---", "Quit sonarglow <quit>"};

    MenuModel updatable = plainModel();
    updatable.hasUpdater = true;
    updatable.canCheckForUpdates = true;
    updatable.hasAnalytics = true;
    updatable.analyticsEnabled = true;
    QTest::newRow("updates possible, analytics on")
        << updatable
        << head + middle
               + QStringList{"Check for Updates\u2026 <check-for-updates>", "Welcome to sonarglow\u2026 <welcome>",
                             "---", "Show Welcome at Startup <toggle-welcome-at-startup>",
                             "Send Anonymous Usage Data <toggle-analytics> [x]", "---", "Quit sonarglow <quit>"};
}

void MenuModelTest::topLevel()
{
    QFETCH(MenuModel, model);
    QFETCH(QStringList, lines);
    const QStringList all = render(model.build());
    // QStringList::indexOf() wants the expression to match the whole string, so the trailing ".*"
    // is needed to find the line with its id and a possible "[x]". A miss gives -1, and 0 is
    // refused too because Source comes first.
    const qsizetype from = all.indexOf(QRegularExpression("^Include microphone input.*"));
    QVERIFY(from > 0);
    QCOMPARE(all.mid(from), lines);
}

void MenuModelTest::playingOrder()
{
    MenuModel model = plainModel();
    QCOMPARE(render(model.build()).filter("Playing").size(), 0);
    // The expected order is loudest first, then by name: beta at -10 leads, and Alpha and Zed tie
    // at -20, so Alpha goes ahead although Zed was added first. The entry with no name and the one
    // that is not audible are dropped despite being louder, which leaves 3 of 5.
    model.processes = {process("Zed", -20, true, "org.example.Zed"), process("beta", -10, true, "beta"),
                       process("Alpha", -20, true), process("", -5, true, "nameless"),
                       process("Muted", -3, false, "muted")};
    const QList<MenuItem> menu = model.build();
    QCOMPARE(render(menu).mid(2, 1), QStringList{"> Playing (3)"});
    QCOMPARE(submenu(menu, "Playing"),
             QStringList({"beta (playing) <> [disabled] [icon beta]", "Alpha (playing) <> [disabled]",
                          "Zed (playing) <> [disabled] [icon org.example.Zed]"}));
    // Right after Source, before the separator.
    QCOMPARE(menu.at(1).title, QStringLiteral("Playing"));
    QCOMPARE(menu.at(2).kind, MenuItem::Separator);

    // With no audible process left the whole submenu goes away, instead of showing a count of
    // zero.
    model.processes = {process("Quiet", -30, false)};
    QCOMPARE(render(model.build()).filter("Playing").size(), 0);
}

// A core application is enough here, since the tests compare plain data and open no window.
QTEST_GUILESS_MAIN(MenuModelTest)
#include "tst_menumodel.moc"
