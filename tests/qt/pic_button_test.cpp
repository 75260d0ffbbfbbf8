/*
 * Checks how CPicButtion sizes itself and picks caption colours from the pictures it loads. The
 * first test shows that a loaded normal picture sets the widget size, while the caption rectangle
 * keeps the size passed to Create at origin 0,0. It also shows that without a readable normal
 * picture the given rectangle is kept, and a grab confirms that the face is plainly painted. The
 * second test drives hover through sent enter and leave events and sets colour fields directly,
 * because CurrentLook reads them on every call.
 */
#include "ui/qt/pic_button.h"

#include <QApplication>
#include <QEnterEvent>
#include <gtest/gtest.h>

#include "tests/qt/qt_test_env.h"

namespace {

class PicButtonTest : public SkinnedTest {};

TEST_F(PicButtonTest, NormalPictureSetsTheSizeCaptionKeepsTheRect) {
    QWidget parent;
    parent.resize(300, 200);
    CPicButtion button;
    ASSERT_TRUE(button.LoadNormalBitmap("launcher/start_button.bmp")); // 120 x 49
    button.Create("Start", QRect(10, 20, 100, 40), &parent, 1002);
    // The position comes from the Create rectangle (10,20), but the size 120 x 49 comes from the
    // picture, not the 100 x 40 asked for.
    EXPECT_EQ(button.geometry(), QRect(10, 20, 120, 49));
    EXPECT_EQ(button.m_textRect, QRect(0, 0, 100, 40));
    EXPECT_EQ(button.accessibleName(), "Start");

    CPicButtion panel; // only a disabled picture: keeps the rectangle
    panel.LoadDisabledBitmap("launcher/version_panel.bmp");
    panel.Create(" ", QRect(0, 0, 90, 30), &parent, 1);
    EXPECT_EQ(panel.size(), QSize(90, 30));

    CPicButtion missing; // unreadable normal picture: created at the rectangle
    EXPECT_FALSE(missing.LoadNormalBitmap("launcher/nothing.bmp"));
    missing.Create("Quit", QRect(5, 5, 70, 30), &parent, 1005);
    EXPECT_EQ(missing.geometry(), QRect(5, 5, 70, 30));
    parent.show();
    // The grab is also written as a PNG to the test output folder, so a failed pixel check can be
    // inspected.
    const QImage face = qttest::SaveGrab(missing, "pic_button_missing_picture");
    EXPECT_EQ(face.pixelColor(1, 15), QColor(42, 46, 60)); // plain face, not garbage
}

TEST_F(PicButtonTest, CaptionColoursAndOutlinesPerState) {
    QWidget parent;
    CPicButtion button;
    button.LoadNormalBitmap("launcher/patch_button.bmp");
    button.LoadHoverBitmap("launcher/patch_button_light.bmp");
    button.LoadDisabledBitmap("launcher/patch_button_disable.bmp");
    button.Create("Go", QRect(0, 0, 119, 49), &parent, 1);
    parent.show();

    // With no outline colour set, the normal state draws white text and no outline.
    EXPECT_EQ(button.CurrentLook().text, QColor(255, 255, 255));
    EXPECT_FALSE(button.CurrentLook().outline);

    QEnterEvent enter_event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&button, &enter_event);
    ASSERT_TRUE(button.hovered());
    EXPECT_EQ(button.CurrentLook().text, QColor(255, 255, 255)); // no hover outline: stays white
    // Setting a hover outline colour switches the hovered caption to black text drawn with that
    // outline; CurrentLook is read again, so no repaint or event is needed.
    button.m_hoverOutlineColor = QColor(10, 10, 10);
    EXPECT_EQ(button.CurrentLook().text, QColor(0, 0, 0));
    EXPECT_EQ(button.CurrentLook().outline, QColor(10, 10, 10));

    // A normal outline colour is set just before disabling, to show that the disabled state
    // ignores it.
    button.m_outlineColor = QColor(1, 2, 3);
    button.setEnabled(false); // disabled never outlines
    EXPECT_FALSE(button.CurrentLook().outline);
    button.m_disabledTextColor = QColor(90, 90, 90);
    EXPECT_EQ(button.CurrentLook().text, QColor(90, 90, 90));
    qttest::SaveGrab(button, "pic_button_disabled");

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.hovered());
}

} // namespace
