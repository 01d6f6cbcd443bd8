/*
 * Follows a LaunchState from an untouched start through holding and release, with a window,
 * without one, and with work whose context has died. Where a launch is held, hold() comes first,
 * afterFirstFrame() then queues work, and releaseAfterFirstFrameOf() ends the hold or ties its end
 * to a window. Each test builds its own state, so nothing carries over.
 */
#include "ui/LaunchState.h"

#include <QQuickWindow>
#include <QSignalSpy>
#include <QStringList>

#include <gtest/gtest.h>

TEST(LaunchState, NothingIsHeldUnlessTheLaunchAsks)
{
    LaunchState state;
    EXPECT_TRUE(state.firstFrameShown());
    EXPECT_FALSE(state.makesLaterInBackground());
    bool ran = false;
    // Without hold() the callback runs inside this call, so ran can be checked without an event
    // loop.
    state.afterFirstFrame(&state, [&ran] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(LaunchState, AHeldLaunchLetsGoOnceTheWindowHasShownAFrame)
{
    LaunchState state;
    QStringList events;
    QObject::connect(&state, &LaunchState::firstFrameShownChanged, &state,
                     [&] { events.append(state.firstFrameShown() ? QStringLiteral("shown") : QStringLiteral("held")); });
    state.hold();
    EXPECT_FALSE(state.firstFrameShown());
    EXPECT_TRUE(state.makesLaterInBackground());
    state.afterFirstFrame(&state, [&events] { events.append(QStringLiteral("work")); });

    QQuickWindow window;
    window.resize(120, 80);
    state.releaseAfterFirstFrameOf(&window);
    EXPECT_EQ(events, QStringList{QStringLiteral("held")}) << "nothing happens before the window draws";

    QSignalSpy shown(&state, &LaunchState::firstFrameShownChanged);
    window.show();
    ASSERT_TRUE(shown.wait());
    // The work asked for runs before what was held back is made.
    EXPECT_EQ(events, (QStringList{QStringLiteral("held"), QStringLiteral("work"), QStringLiteral("shown")}));
    EXPECT_TRUE(state.firstFrameShown());
    EXPECT_TRUE(state.makesLaterInBackground()) << "later parts keep loading in the background";

    // Later frames change nothing.
    QSignalSpy frames(&window, &QQuickWindow::frameSwapped);
    // An idle window may not draw again by itself, so a second frame is requested. The event list
    // must stay at held, work, shown.
    window.requestUpdate();
    ASSERT_TRUE(frames.wait());
    EXPECT_EQ(events.size(), 3);
}

TEST(LaunchState, WithoutAWindowTheLaunchIsLetGoAtOnce)
{
    LaunchState state;
    bool ran = false;
    state.hold();
    state.afterFirstFrame(&state, [&ran] { ran = true; });
    state.releaseAfterFirstFrameOf(nullptr);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(state.firstFrameShown());
}

TEST(LaunchState, WorkForAContextThatIsGoneIsDropped)
{
    LaunchState state;
    state.hold();
    bool ran = false;
    {
        // The inner scope destroys the context before the release, while ran outlives both and can
        // still be checked.
        QObject context;
        state.afterFirstFrame(&context, [&ran] { ran = true; });
    }
    state.releaseAfterFirstFrameOf(nullptr);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(state.firstFrameShown());
}
