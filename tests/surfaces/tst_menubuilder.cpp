/*
 * Builds menus from MenuItem lists with MenuBuilder::build() and inspects the resulting QMenu and
 * QAction objects without showing them. init() gives each test a fresh Built, build() stores the
 * menu there, and the two callbacks record chosen ids and openings in the same object. The tests
 * trigger entries and emit aboutToShow() themselves, so no user input or visible window is needed.
 */
#include "platform/testing/FakeShell.h"
#include "surfaces/MenuBuilder.h"

#include <QAction>
#include <QMenu>
#include <QTest>

using namespace sonarglow;

namespace {
// The result of build() and what its callbacks recorded: ids in the order they were chosen, and
// one count of openings for the root and its submenus together.
struct Built {
    std::unique_ptr<QMenu> menu;
    QStringList chosen;
    int opened = 0;
};

// The entries of a menu, separators included, as QMenu keeps them.
QList<QAction*> entries(const QMenu* menu)
{
    return menu->actions();
}
} // namespace

class MenuBuilderTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // QtTest calls init() before every test function and every data row. m_shell is not
        // renewed, so icons set by one test stay for the following ones.
        m_result = std::make_unique<Built>();
    }
    void emptyListGivesATitledEmptyMenu();
    void separatorsIgnoreEverythingElse();
    void nestedSubmenus();
    void statesOfActionEntries();
    void entryText_data();
    void entryText();
    void applicationIcons();
    void chosenEntriesReportTheirIds();

private:
    void build(const QList<MenuItem>& items, bool withOpened = true)
    {
        // The callbacks hold this plain pointer, so a menu must not be used after its Built is
        // replaced. A second build() within a test replaces the menu but keeps the records.
        Built* out = m_result.get();
        out->menu = MenuBuilder::build(
            items, m_shell, &m_context, [out](const QString& id) { out->chosen << id; },
            withOpened ? MenuBuilder::Opened([out] { ++out->opened; }) : MenuBuilder::Opened());
    }

    FakeShell m_shell;
    QObject m_context;
    std::unique_ptr<Built> m_result;
};

void MenuBuilderTest::emptyListGivesATitledEmptyMenu()
{
    // Even without entries the result is a real menu, not null.
    build({});
    QCOMPARE(m_result->menu->title(), QStringLiteral("sonarglow"));
    QVERIFY(m_result->menu->actions().isEmpty());
}

void MenuBuilderTest::separatorsIgnoreEverythingElse()
{
    // A separator with every other field filled in, to show that its kind alone decides what is
    // built.
    MenuItem odd = MenuItem::separator();
    odd.title = "Not shown";
    odd.iconBundleId = "player";
    odd.children = {MenuItem::action("Child", "child")};
    // The icon really exists in the shell, so its absence below shows that the separator ignores
    // it rather than that the lookup failed.
    m_shell.setIcon("player", QIcon(QPixmap(16, 16)));
    build({MenuItem::action("A", "a"), odd, MenuItem::action("B", "b")});
    const QList<QAction*> list = entries(m_result->menu.get());
    QCOMPARE(list.size(), 3);
    QVERIFY(list[1]->isSeparator());
    QVERIFY(list[1]->text().isEmpty());
    QVERIFY(!list[1]->menu());
    QVERIFY(list[1]->icon().isNull());
}

void MenuBuilderTest::nestedSubmenus()
{
    const MenuItem deepest = MenuItem::submenu("Three", {MenuItem::action("Leaf", "leaf")});
    const MenuItem middle = MenuItem::submenu("Two", {deepest});
    // Three levels, so that a builder handling only direct children would fail.
    build({MenuItem::submenu("One", {middle}, "detail")});
    QMenu* one = entries(m_result->menu.get()).at(0)->menu();
    QVERIFY(one);
    // In Qt the submenu's title and its entry's text are one and the same.
    QCOMPARE(one->title(), QStringLiteral("One   detail"));
    QCOMPARE(entries(m_result->menu.get()).at(0)->text(), QStringLiteral("One   detail"));
    QMenu* two = entries(one).at(0)->menu();
    QVERIFY(two);
    QMenu* three = entries(two).at(0)->menu();
    QVERIFY(three);
    QCOMPARE(three->title(), QStringLiteral("Three"));
    QAction* leaf = entries(three).at(0);
    QCOMPARE(leaf->data().toString(), QStringLiteral("leaf"));
    // A submenu entry carries no id and no check state.
    QVERIFY(!entries(m_result->menu.get()).at(0)->data().isValid());
    QVERIFY(!entries(m_result->menu.get()).at(0)->isCheckable());

    // The root and every submenu report opening; the submenus go with the root.
    emit m_result->menu->aboutToShow();
    // Three signals are sent, for the root, "One" and "Three", which makes the count of 3 below;
    // "Two" is left out.
    emit one->aboutToShow();
    emit three->aboutToShow();
    QCOMPARE(m_result->opened, 3);
    // QPointer turns null when its object is deleted, so it shows that the innermost submenu went
    // with the root.
    QPointer<QMenu> watch = three;
    m_result->menu.reset();
    QVERIFY(watch.isNull());

    // Without an opening callback nothing is connected.
    m_result->opened = 0;
    // The count was set back because this second build writes to the same Built.
    build({MenuItem::submenu("One", {MenuItem::action("Leaf", "leaf")})}, false);
    emit m_result->menu->aboutToShow();
    QCOMPARE(m_result->opened, 0);
}

void MenuBuilderTest::statesOfActionEntries()
{
    MenuItem checkedDisabled = MenuItem::action("Checked", "c", true);
    checkedDisabled.enabled = false;
    MenuItem disabledSubmenu = MenuItem::submenu("Sub", {MenuItem::action("x", "x")});
    disabledSubmenu.enabled = false;
    MenuItem otherKind = MenuItem::action("Other", "other");
    // Changed after construction, so everything but the kind is that of an ordinary action.
    otherKind.kind = MenuItem::Kind(7);
    build({checkedDisabled, MenuItem::action("Plain", "p"), disabledSubmenu, otherKind});
    const QList<QAction*> list = entries(m_result->menu.get());
    QVERIFY(list[0]->isChecked());
    QVERIFY(!list[0]->isEnabled());
    QVERIFY(!list[1]->isChecked());
    // An entry that is not checked is not checkable either, so it shows no empty check box.
    QVERIFY(!list[1]->isCheckable());
    QVERIFY(list[1]->isEnabled());
    QVERIFY(!list[2]->isEnabled());
    QVERIFY(list[2]->menu());
    // Any other kind is an action entry.
    QCOMPARE(list[3]->data().toString(), QStringLiteral("other"));
    QVERIFY(!list[3]->menu());
}

void MenuBuilderTest::entryText_data()
{
    // Each row sets title, detail and expected text, and entryText() runs once per row.
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << "Source" << "" << "Source";
    QTest::newRow("detail after three spaces") << "Source" << "All system audio"
                                               << "Source   All system audio";
    // Qt reads a single & as the marker of a mnemonic and would swallow it; doubled, it is shown
    // as one.
    QTest::newRow("ampersand in a device name") << "Tom & Jerry's DAC" << "output"
                                                << "Tom && Jerry's DAC   output";
    QTest::newRow("ampersand in the detail") << "Playing" << "R&B" << "Playing   R&&B";
    // QMenu shows what follows a tab in the shortcut column, so a space has to take its place.
    QTest::newRow("tab would start the shortcut column") << "a\tb" << "" << "a b";
}

void MenuBuilderTest::entryText()
{
    QFETCH(QString, title);
    QFETCH(QString, detail);
    QFETCH(QString, text);
    MenuItem item = MenuItem::action(title, "id", false, detail);
    // Checked twice: on the helper alone, then on the entry of a built menu, so the two cannot
    // drift apart.
    QCOMPARE(MenuBuilder::entryText(item), text);
    build({item});
    QCOMPARE(entries(m_result->menu.get()).at(0)->text(), text);
    // What the entry shows once Qt has taken the mnemonic markers out.
    QString shown = text;
    shown.replace("&&", "&");
    // With no icon text set, QAction derives it from the text without the markers. Both sides are
    // reduced the same way: "Tom && Jerry's DAC   output" is compared as "Tom & Jerry's DAC
    // output".
    QCOMPARE(entries(m_result->menu.get()).at(0)->iconText().replace("&&", "&"), shown);
}

void MenuBuilderTest::applicationIcons()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::red);
    m_shell.setIcon("org.example.Player", QIcon(pixmap));
    MenuItem known = MenuItem::action("Player", QString(), false, "playing");
    known.iconBundleId = "org.example.Player";
    // The icon must be there on a disabled entry too.
    known.enabled = false;
    // The copies differ from known only in the icon id, so a missing icon can only come from the
    // lookup.
    MenuItem unknown = known;
    unknown.iconBundleId = "org.example.Missing";
    MenuItem caseDiffers = known;
    // Ids are matched exactly: the same id in capitals finds no icon.
    caseDiffers.iconBundleId = "ORG.EXAMPLE.PLAYER";
    build({known, unknown, caseDiffers});
    const QList<QAction*> list = entries(m_result->menu.get());
    QVERIFY(!list[0]->icon().isNull());
    // A pixel from the middle shows that this is the red icon given to the shell and not some
    // placeholder.
    QCOMPARE(list[0]->icon().pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
    QVERIFY(list[1]->icon().isNull());
    QVERIFY(list[2]->icon().isNull());
}

void MenuBuilderTest::chosenEntriesReportTheirIds()
{
    // An entry with an empty id still reports when chosen, and the empty string is kept in the
    // expected list.
    build({MenuItem::action("Nothing", QString()), MenuItem::action("Bars", "viz:bars"),
           MenuItem::submenu("Source", {MenuItem::action("All system audio", "source:")})});
    const QList<QAction*> list = entries(m_result->menu.get());
    list[0]->trigger();
    list[1]->trigger();
    // An entry inside a submenu reports through the same callback as those of the root.
    list[2]->menu()->actions().at(0)->trigger();
    QCOMPARE(m_result->chosen, QStringList({QString(), "viz:bars", "source:"}));
}

// QMenu is a widget and needs a QApplication, which QTEST_MAIN creates when the test is built with
// Qt Widgets.
QTEST_MAIN(MenuBuilderTest)
#include "tst_menubuilder.moc"
