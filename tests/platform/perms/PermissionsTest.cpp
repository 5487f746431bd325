// The permission service: configured answers, delivery only from Dispatch and in request order,
// empty handlers, and requests made from inside a callback.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/log/Log.h"
#include "platform/perms/Permissions.h"

namespace Tarnivo {
namespace {

const std::string kScan = "android.permission.BLUETOOTH_SCAN";
const std::string kAdvertise = "android.permission.BLUETOOTH_ADVERTISE";
const std::string kConnect = "android.permission.BLUETOOTH_CONNECT";
const std::string kLocation = "android.permission.ACCESS_COARSE_LOCATION";

// Records every answer as "granted NAME", "denied NAME" or "forgood NAME".
class PermissionsTest : public ::testing::Test {
  protected:
    PermissionCallbacks Recording(const std::string& tag = "") {
        PermissionCallbacks c;
        c.PermissionGranted = [this, tag](const std::string& n) {
            answers_.push_back(tag + "granted " + n);
        };
        c.PermissionDenied = [this, tag](const std::string& n) {
            answers_.push_back(tag + "denied " + n);
        };
        c.PermissionDeniedAndDontAskAgain = [this, tag](const std::string& n) {
            answers_.push_back(tag + "forgood " + n);
        };
        return c;
    }

    Permissions perms_;
    std::vector<std::string> answers_;
};

TEST_F(PermissionsTest, EverythingIsGrantedByDefault) {
    EXPECT_TRUE(perms_.HasUserAuthorizedPermission(kScan));
    EXPECT_TRUE(perms_.HasUserAuthorizedPermission(kLocation));
    EXPECT_TRUE(perms_.HasUserAuthorizedPermission("anything.at.all"));

    perms_.RequestUserPermissions({kScan, kAdvertise, kConnect}, Recording());
    perms_.Dispatch();
    EXPECT_EQ(answers_, (std::vector<std::string>{"granted " + kScan, "granted " + kAdvertise,
                                                  "granted " + kConnect}));
}

TEST_F(PermissionsTest, ConfiguredDenialsAnswerWithTheirHandler) {
    perms_.Deny(kScan);
    perms_.Deny(kConnect, PermissionDenial::DeniedForGood);
    EXPECT_FALSE(perms_.HasUserAuthorizedPermission(kScan));
    EXPECT_TRUE(perms_.HasUserAuthorizedPermission(kAdvertise));
    EXPECT_FALSE(perms_.HasUserAuthorizedPermission(kConnect));

    perms_.RequestUserPermissions({kScan, kAdvertise, kConnect}, Recording());
    perms_.Dispatch();
    EXPECT_EQ(answers_, (std::vector<std::string>{"denied " + kScan, "granted " + kAdvertise,
                                                  "forgood " + kConnect}));
}

TEST_F(PermissionsTest, GrantUndoesADenialAndDenyChangesItsKind) {
    perms_.Deny(kScan, PermissionDenial::DeniedForGood);
    perms_.Deny(kScan, PermissionDenial::Denied);
    perms_.Deny(kConnect);
    perms_.Grant(kConnect);
    EXPECT_TRUE(perms_.HasUserAuthorizedPermission(kConnect));

    perms_.RequestUserPermissions({kScan, kConnect}, Recording());
    perms_.Dispatch();
    EXPECT_EQ(answers_, (std::vector<std::string>{"denied " + kScan, "granted " + kConnect}));
}

TEST_F(PermissionsTest, AnswersComeOnlyFromDispatchInRequestOrder) {
    perms_.Deny(kAdvertise);
    perms_.RequestUserPermissions({kScan, kAdvertise}, Recording("a:"));
    perms_.RequestUserPermissions({kConnect}, Recording("b:"));
    EXPECT_TRUE(answers_.empty()) << "no answer inside the request call";

    perms_.Dispatch();
    EXPECT_EQ(answers_, (std::vector<std::string>{"a:granted " + kScan, "a:denied " + kAdvertise,
                                                  "b:granted " + kConnect}));

    perms_.Dispatch();
    EXPECT_EQ(answers_.size(), 3u) << "each request is answered once";
}

TEST_F(PermissionsTest, AnswerFollowsTheConfigurationAtDelivery) {
    perms_.RequestUserPermissions({kScan}, Recording());
    perms_.Deny(kScan, PermissionDenial::DeniedForGood);
    perms_.Dispatch();
    EXPECT_EQ(answers_, (std::vector<std::string>{"forgood " + kScan}));
}

TEST_F(PermissionsTest, EmptyHandlersAreSkipped) {
    perms_.Deny(kAdvertise);
    perms_.Deny(kConnect, PermissionDenial::DeniedForGood);
    PermissionCallbacks onlyGranted;
    onlyGranted.PermissionGranted = [this](const std::string& n) { answers_.push_back(n); };
    perms_.RequestUserPermissions({kScan, kAdvertise, kConnect}, onlyGranted);
    perms_.RequestUserPermissions({kScan, kAdvertise, kConnect}, PermissionCallbacks{});
    perms_.RequestUserPermissions({kLocation}, Recording());

    perms_.Dispatch();
    EXPECT_EQ(answers_, (std::vector<std::string>{kScan, "granted " + kLocation}));
}

TEST_F(PermissionsTest, RequestsFromInsideACallbackWaitForTheNextDispatch) {
    PermissionCallbacks chaining;
    int depth = 0;
    chaining.PermissionGranted = [&](const std::string& n) {
        answers_.push_back("granted " + n);
        ++depth;
        if (depth < 3) perms_.RequestUserPermissions({n + "+"}, chaining);
    };
    perms_.RequestUserPermissions({kScan}, chaining);

    perms_.Dispatch();
    EXPECT_EQ(answers_, (std::vector<std::string>{"granted " + kScan}));
    perms_.Dispatch();
    EXPECT_EQ(answers_, (std::vector<std::string>{"granted " + kScan, "granted " + kScan + "+"}));
    perms_.Dispatch();
    perms_.Dispatch();
    EXPECT_EQ(answers_, (std::vector<std::string>{"granted " + kScan, "granted " + kScan + "+",
                                                  "granted " + kScan + "++"}));
}

TEST_F(PermissionsTest, DenyFromInsideACallbackAffectsTheRestOfTheBatch) {
    PermissionCallbacks c = Recording();
    c.PermissionGranted = [this](const std::string& n) {
        answers_.push_back("granted " + n);
        perms_.Deny(kConnect);
    };
    perms_.RequestUserPermissions({kScan, kConnect}, c);
    perms_.Dispatch();
    EXPECT_EQ(answers_, (std::vector<std::string>{"granted " + kScan, "denied " + kConnect}));
}

TEST_F(PermissionsTest, ThrowingCallbackIsLoggedAndTheOtherAnswersStillArrive) {
    LogCapture log;
    PermissionCallbacks c = Recording();
    c.PermissionGranted = [this](const std::string& n) {
        if (n == kScan) throw std::runtime_error("boom");
        answers_.push_back("granted " + n);
    };
    perms_.RequestUserPermissions({kScan, kConnect}, c);
    perms_.RequestUserPermissions({kLocation}, Recording());
    perms_.Dispatch();

    EXPECT_EQ(answers_, (std::vector<std::string>{"granted " + kConnect, "granted " + kLocation}));
    EXPECT_TRUE(
        log.Contains(LogLevel::Error, "Permission callback for " + kScan + " failed: boom"));
}

TEST_F(PermissionsTest, SingleRequestLogsItsOutcomeAndNeverCallsBack) {
    LogCapture log;
    perms_.Deny(kScan, PermissionDenial::DeniedForGood);
    perms_.Deny(kConnect);
    perms_.RequestUserPermission(kLocation);
    perms_.RequestUserPermission(kScan);
    perms_.RequestUserPermission(kConnect);
    perms_.Dispatch();

    EXPECT_EQ(log.Lines(),
              (std::vector<LogCapture::Line>{
                  {LogLevel::Info, "Permission " + kLocation + " requested: granted"},
                  {LogLevel::Info, "Permission " + kScan + " requested: denied for good"},
                  {LogLevel::Info, "Permission " + kConnect + " requested: denied"}}));
}

TEST_F(PermissionsTest, RequestedListsEveryNameInOrder) {
    perms_.RequestUserPermission(kLocation);
    perms_.RequestUserPermissions({kScan, kAdvertise}, Recording());
    perms_.RequestUserPermission(kLocation);
    perms_.RequestUserPermissions({}, Recording());
    perms_.Dispatch();
    EXPECT_EQ(perms_.Requested(),
              (std::vector<std::string>{kLocation, kScan, kAdvertise, kLocation}));
    EXPECT_EQ(answers_, (std::vector<std::string>{"granted " + kScan, "granted " + kAdvertise}));
}

}  // namespace
}  // namespace Tarnivo
