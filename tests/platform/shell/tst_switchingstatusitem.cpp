// The status item that moves between the desktop's places as trays and panels come and go.
#include "platform/shell/SwitchingStatusItem.h"
#include "platform/testing/FakeShell.h"

#include "support/LoggedLines.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace sonarglow;
using Place = StatusItemPlace::Place;
using sonarglow::test::LoggedLines;

namespace {

// A desktop whose offer the test sets, and the forms it made, one fake item per form.
struct Desktop {
    StatusItemPlace::Offer offer;
    QList<Place> made;
    QList<bool> afterChange;
    QPointer<FakeShell::Item> form;
    bool refuse = false;
    // Whether a form was still alive when the next one was made.
    bool overlapped = false;

    SwitchingStatusItem::Offer offerFn()
    {
        return [this] { return offer; };
    }
    SwitchingStatusItem::Maker makerFn()
    {
        return [this](Place place, double lengthPt, double heightPt, bool desktopChanged) -> std::unique_ptr<StatusItem> {
            overlapped = overlapped || !form.isNull();
            made.append(place);
            afterChange.append(desktopChanged);
            if (refuse)
                return nullptr;
            auto item = std::make_unique<FakeShell::Item>(QString(), lengthPt, heightPt, true,
                                                          QRectF(1000, 0, lengthPt, heightPt),
                                                          FakeShell::plainScreen());
            form = item.get();
            return item;
        };
    }
};

QImage picture(const QColor& colour)
{
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

} // namespace

class SwitchingStatusItemTest : public QObject {
    Q_OBJECT
private slots:
    void followsTheDesktopAndSaysWhereOncePerChange()
    {
        LoggedLines log(QtInfoMsg);
        Desktop desktop;
        desktop.offer.statusNotifierHost = true;
        desktop.offer.topBar = StatusItemPlace::TopBar::Readable;
        SwitchingStatusItem item(desktop.offerFn(), desktop.makerFn(), 108, 24);
        QCOMPARE(item.place(), Place::StatusTray);
        QCOMPARE(desktop.made, QList<Place>{Place::StatusTray});
        QCOMPARE(log.lines(), QStringList{"sonarglow: the status item is in the status tray"});
        QVERIFY(item.isVisible());
        item.setLength(150);
        item.setContents(picture(Qt::red));
        QCOMPARE(desktop.form->length(), 150.0);

        // Nothing changed: the same form stays, nothing is said or signalled.
        QSignalSpy changed(&item, &StatusItem::backingPropertiesChanged);
        QPointer<FakeShell::Item> trayForm = desktop.form;
        item.review();
        QCOMPARE(desktop.made.size(), 1);
        QVERIFY(trayForm);
        QCOMPARE(changed.count(), 0);

        // The tray's host goes: the top bar takes the item, with what was asked of it before.
        desktop.offer.statusNotifierHost = false;
        item.review();
        QCOMPARE(item.place(), Place::TopBar);
        QVERIFY(trayForm.isNull());
        QVERIFY(!desktop.overlapped);
        QCOMPARE(desktop.form->length(), 150.0);
        QCOMPARE(desktop.form->heightPt(), 24.0);
        QCOMPARE(desktop.form->contents().pixelColor(0, 0), QColor(Qt::red));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(log.lines().last(), "sonarglow: the status item is in the top bar");

        // The form's own signals reach the item's users.
        QSignalSpy activated(&item, &StatusItem::activated);
        desktop.form->click();
        QCOMPARE(activated.count(), 1);
        desktop.form->setCellSize(22);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(item.cellSize(), 22.0);

        // The panel goes too: nowhere, said once, with no form behind it.
        desktop.offer.topBar = StatusItemPlace::TopBar::None;
        item.review();
        item.review();
        QCOMPARE(item.place(), Place::Nowhere);
        QVERIFY(desktop.form.isNull());
        QVERIFY(!item.isVisible());
        QVERIFY(item.isShownNowhere());
        QVERIFY(!item.windowFrame());
        QVERIFY(!item.menuAnchor());
        QCOMPARE(item.cellSize(), 0.0);
        item.setContents(picture(Qt::blue));
        QCOMPARE(log.lines().size(), 3);
        QVERIFY(log.lines().last().startsWith("sonarglow: the status item is not shown: "));

        // An XEmbed tray starts: the item goes there with the latest picture.
        desktop.offer.xembedTray = true;
        item.review();
        QCOMPARE(item.place(), Place::SystemTray);
        QCOMPARE(desktop.form->contents().pixelColor(0, 0), QColor(Qt::blue));
        QCOMPARE(log.lines().last(), "sonarglow: the status item is in the system tray");
        QCOMPARE(log.lines().size(), 4);
        QVERIFY(!desktop.overlapped);
        // Only the first form was made at the start; the others followed changes of the desktop.
        QCOMPARE(desktop.afterChange, QList<bool>({false, true, true}));
    }

    void aFormThatCannotBeMadeLeavesTheItemNowhere()
    {
        LoggedLines log(QtInfoMsg);
        Desktop desktop;
        desktop.offer.xembedTray = true;
        desktop.refuse = true;
        SwitchingStatusItem item(desktop.offerFn(), desktop.makerFn(), 108, 24);
        QCOMPARE(desktop.made, QList<Place>{Place::SystemTray});
        QCOMPARE(item.place(), Place::Nowhere);
        QVERIFY(item.isShownNowhere());
        QCOMPARE(log.lines().size(), 1);
        QVERIFY(log.lines().first().startsWith("sonarglow: the status item is not shown: "));
        // Asked again, it tries again, and says nothing new while it stays nowhere.
        item.review();
        QCOMPARE(desktop.made.size(), 2);
        QCOMPARE(log.lines().size(), 1);
        desktop.refuse = false;
        item.review();
        QCOMPARE(item.place(), Place::SystemTray);
        QCOMPARE(log.lines().size(), 2);
    }

    void aBurstOfChangesGivesOneReview()
    {
        LoggedLines log(QtInfoMsg);
        Desktop desktop;
        SwitchingStatusItem item(desktop.offerFn(), desktop.makerFn(), 108, 24);
        QCOMPARE(item.place(), Place::Nowhere);
        // A panel takes the tray selection, then reserves its edge: only the settled desktop counts.
        desktop.offer.xembedTray = true;
        item.reviewSoon();
        desktop.offer.topBar = StatusItemPlace::TopBar::Readable;
        item.reviewSoon();
        QCOMPARE(item.place(), Place::Nowhere);
        QTRY_COMPARE_WITH_TIMEOUT(item.place(), Place::TopBar, 30000);
        QCOMPARE(desktop.made, QList<Place>{Place::TopBar});
        QCOMPARE(log.lines().size(), 2);
    }
};

QTEST_MAIN(SwitchingStatusItemTest)
#include "tst_switchingstatusitem.moc"
