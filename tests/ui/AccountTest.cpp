/*
 * Checks the account section of the settings form against the fake service, from the placeholder
 * shown before sign-in to the copied user ID. The fixture adds a QML engine to the cloud harness;
 * each test connects first, then builds the form and finds its items by object name.
 */
#include "CloudHarness.h"
#include "ui/AppSetup.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

class SettingsAccount : public CloudHarness
{
protected:
    // The settings form as the application makes it, after the cloud services exist.
    std::unique_ptr<QObject> makeSettingsView()
    {
        ui::configureEngine(engine);
        QQmlComponent component(&engine);
        component.setData("import Velmora\nSettingsView {}", QUrl());
        std::unique_ptr<QObject> view(component.create());
        EXPECT_TRUE(view) << component.errorString().toStdString();
        return view;
    }

    // Must outlive the views made from it; tests hold those as locals, which go first.
    QQmlEngine engine;
};

QString textOf(QObject *view, const char *name)
{
    // A missing item yields a marker text, so the comparison fails readably instead of crashing.
    QObject *item = view->findChild<QObject *>(QString::fromLatin1(name));
    return item ? item->property("text").toString() : u"(missing)"_s;
}

} // namespace

TEST_F(SettingsAccount, ShowsTheSignedInUserAndCopiesIt)
{
    CloudServices &cloud = connectToFake();
    const std::unique_ptr<QObject> view = makeSettingsView();
    ASSERT_TRUE(view);
    EXPECT_EQ(textOf(view.get(), "accountID"), u"—"_s);
    QObject *copy = view->findChild<QObject *>(u"copyButton"_s);
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->property("enabled").toBool());

    const QFuture<QString> signIn = cloud.auth()->ensureSignedIn();
    ASSERT_TRUE(settles(signIn));
    // A failed sign-in finishes without a result, and result() must not be called then.
    ASSERT_EQ(signIn.resultCount(), 1);
    const QString uid = signIn.result();
    QTRY_COMPARE(textOf(view.get(), "accountID"), uid);
    EXPECT_TRUE(copy->property("enabled").toBool());

    // Ensures that the ID found afterwards comes from this click.
    QGuiApplication::clipboard()->setText(u"something else"_s);
    ASSERT_TRUE(QMetaObject::invokeMethod(copy, "clicked"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), uid);
    EXPECT_EQ(copy->property("text").toString(), u"Copied"_s);
    QTRY_COMPARE_WITH_TIMEOUT(copy->property("text").toString(), u"Copy"_s, 5000);
}
