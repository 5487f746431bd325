// The permission service: configured answers, delivery only from Dispatch and in request order,
// empty handlers, requests made from inside a callback, and permissions put to the person by an
// answerer: not granted until answered, one question at a time, a denial for good never asked
// again.
#include <gtest/gtest.h>

#include <deque>
#include <map>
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
    // Returns handlers that all write to answers_, so the order across permissions and requests
    // can be compared as one list. The tag is copied into each handler and tells two requests
    // apart, as in "a:granted NAME". The handlers hold this, so they are valid only while the
    // fixture lives.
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
    // The name need not be a known permission: without a denial or an answerer, any string counts
    // as granted.
    EXPECT_TRUE(perms_.HasUserAuthorizedPermission("anything.at.all"));

    perms_.RequestUserPermissions({kScan, kAdvertise, kConnect}, Recording());
    perms_.Dispatch();
    EXPECT_EQ(answers_, (std::vector<std::string>{"granted " + kScan, "granted " + kAdvertise,
                                                  "granted " + kConnect}));
}

TEST_F(PermissionsTest, ConfiguredDenialsAnswerWithTheirHandler) {
    // Without a second argument Deny sets a plain denial. HasUserAuthorizedPermission is false for
    // both kinds, so only the handler that gets called tells them apart.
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
    // The later call replaces the kind, even from a denial for good back to a plain one, so kScan
    // answers through PermissionDenied below.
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
    // The request was made while kScan was still granted. The state is read when Dispatch
    // delivers, not when the request is queued, so the later denial decides the answer.
    perms_.Deny(kScan, PermissionDenial::DeniedForGood);
    perms_.Dispatch();
    EXPECT_EQ(answers_, (std::vector<std::string>{"forgood " + kScan}));
}

TEST_F(PermissionsTest, EmptyHandlersAreSkipped) {
    perms_.Deny(kAdvertise);
    perms_.Deny(kConnect, PermissionDenial::DeniedForGood);
    PermissionCallbacks onlyGranted;
    onlyGranted.PermissionGranted = [this](const std::string& n) { answers_.push_back(n); };
    // A permission whose handler is unset is used up without an answer and must not stop the
    // queue: of these two requests only kScan is recorded, and the kLocation request after them
    // still gets its turn.
    perms_.RequestUserPermissions({kScan, kAdvertise, kConnect}, onlyGranted);
    perms_.RequestUserPermissions({kScan, kAdvertise, kConnect}, PermissionCallbacks{});
    perms_.RequestUserPermissions({kLocation}, Recording());

    perms_.Dispatch();
    EXPECT_EQ(answers_, (std::vector<std::string>{kScan, "granted " + kLocation}));
}

TEST_F(PermissionsTest, RequestsFromInsideACallbackWaitForTheNextDispatch) {
    PermissionCallbacks chaining;
    int depth = 0;
    // Captures chaining and depth by reference, so both must outlive every Dispatch that can run
    // it. Each call asks for its own name plus "+" until depth reaches 3, which gives three
    // answers over three Dispatch calls and leaves nothing for the fourth. Were new requests
    // served in the same Dispatch, the first check would already see all three.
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
        // Runs while the batch is being delivered. kConnect is looked up only when its own turn
        // comes, so it is denied although it was granted when Dispatch began.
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
        // The exception ends only this one answer. kConnect follows in the same batch and
        // kLocation in a separate request, so both ways of carrying on are covered.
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

    // Compares the whole log, so an extra line would fail as well. The three outcomes appear in
    // request order, not in the order of the Deny calls.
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
    // An empty list adds no name and brings no answer. The repeated kLocation, by contrast, is
    // listed twice, since Requested keeps duplicates.
    perms_.RequestUserPermissions({}, Recording());
    perms_.Dispatch();
    EXPECT_EQ(perms_.Requested(),
              (std::vector<std::string>{kLocation, kScan, kAdvertise, kLocation}));
    EXPECT_EQ(answers_, (std::vector<std::string>{"granted " + kScan, "granted " + kAdvertise}));
}

// Asks the names given answers for, and answers each question with the next one once it is
// due; records every question put as "NAME@shownAt".
class FakePerson final : public PermissionAnswerer {
  public:
    // Each name maps to a queue of pairs: the time from which an answer is due, and the answer.
    // {{0, Deny}, {5, Grant}} denies the first question at once and grants the second from time 5
    // on.
    explicit FakePerson(std::map<std::string, std::deque<std::pair<double, PermissionAnswer>>> a)
        : answers_(std::move(a)) {}
    // A name stays in the map after its queue runs empty, so this remains true once all its
    // answers are used. Whether it is asked again is then up to the service.
    bool Asks(std::string_view name) const override {
        return answers_.count(std::string(name)) != 0;
    }
    // Returning nullopt means no answer yet; the service keeps the question open and calls again
    // on a later Dispatch. An entry is due once its time is not after now, so one set for 2 is
    // given at now = 2.
    std::optional<PermissionAnswer> Answer(const std::string& name, double shownAt,
                                           double now) override {
        const std::string asked = name + "@" + std::to_string(int(shownAt));
        // Successive calls for the same open question carry the same name and shownAt, so they are
        // recorded once. The list thus counts questions, not calls.
        if (questions.empty() || questions.back() != asked) questions.push_back(asked);
        // Taken by reference so that pop_front removes the answer from the map and the next
        // question gets the next one.
        auto& q = answers_[name];
        if (q.empty() || q.front().first > now) return std::nullopt;
        const PermissionAnswer a = q.front().second;
        q.pop_front();
        return a;
    }
    std::vector<std::string> questions;

  private:
    std::map<std::string, std::deque<std::pair<double, PermissionAnswer>>> answers_;
};

using A = PermissionAnswer;

TEST_F(PermissionsTest, AnAskedPermissionWaitsForItsAnswerAndHoldsUpWhatComesAfter) {
    FakePerson person({{kScan, {{2, A::Grant}}}, {kConnect, {{3, A::Deny}}}});
    perms_.AddAnswerer(&person);
    EXPECT_FALSE(perms_.HasUserAuthorizedPermission(kScan)) << "not granted before it is asked";
    EXPECT_TRUE(perms_.HasUserAuthorizedPermission(kAdvertise)) << "nobody asks this one";

    perms_.RequestUserPermissions({kAdvertise, kScan, kConnect}, Recording("a:"));
    perms_.RequestUserPermissions({kLocation}, Recording("b:"));
    // kAdvertise is answered at once, then the question for kScan opens with shownAt 1. Its answer
    // is due at 2, and until then it holds back kConnect and also the separate "b:" request.
    perms_.Dispatch(1);
    EXPECT_EQ(answers_, (std::vector<std::string>{"a:granted " + kAdvertise}));
    ASSERT_NE(perms_.Question(), nullptr);
    EXPECT_EQ(perms_.Question()->name, kScan);
    EXPECT_EQ(perms_.Question()->answerer, &person);

    // One Dispatch both delivers the answer for kScan and opens the next question, so kConnect is
    // shown at 2, not at 3.
    perms_.Dispatch(2);
    EXPECT_EQ(answers_, (std::vector<std::string>{"a:granted " + kAdvertise, "a:granted " + kScan}))
        << "one question at a time: the next waits for its own answer";
    EXPECT_EQ(perms_.Question()->name, kConnect);
    perms_.Dispatch(3);
    EXPECT_EQ(answers_,
              (std::vector<std::string>{"a:granted " + kAdvertise, "a:granted " + kScan,
                                        "a:denied " + kConnect, "b:granted " + kLocation}));
    EXPECT_EQ(perms_.Question(), nullptr);
    EXPECT_EQ(person.questions, (std::vector<std::string>{kScan + "@1", kConnect + "@2"}));
    EXPECT_TRUE(perms_.HasUserAuthorizedPermission(kScan));
    EXPECT_FALSE(perms_.HasUserAuthorizedPermission(kConnect));
}

TEST_F(PermissionsTest, AnswersStickForGrantAndDenialForGoodWhileAPlainDenialIsAskedAgain) {
    // The Grant queued behind DenyForGood is a trap: if kConnect were asked a second time, it
    // would come back granted.
    FakePerson person({{kScan, {{0, A::Grant}}},
                       {kAdvertise, {{0, A::Deny}, {5, A::Grant}}},
                       {kConnect, {{0, A::DenyForGood}, {0, A::Grant}}}});
    perms_.AddAnswerer(&person);
    perms_.RequestUserPermissions({kScan, kAdvertise, kConnect}, Recording());
    // The first answers are all due at 0, so three questions are opened and answered one after
    // another within this single call, each shown at 1.
    perms_.Dispatch(1);
    EXPECT_EQ(answers_, (std::vector<std::string>{"granted " + kScan, "denied " + kAdvertise,
                                                  "forgood " + kConnect}));

    answers_.clear();
    // kAdvertise comes last because its new question stays open until 5 and would hold up anything
    // behind it.
    perms_.RequestUserPermissions({kConnect, kScan, kAdvertise}, Recording());
    perms_.Dispatch(4);
    EXPECT_EQ(answers_, (std::vector<std::string>{"forgood " + kConnect, "granted " + kScan}))
        << "denied for good and granted answer at once; the plain denial is asked again";
    perms_.Dispatch(5);
    EXPECT_EQ(answers_, (std::vector<std::string>{"forgood " + kConnect, "granted " + kScan,
                                                  "granted " + kAdvertise}));
    EXPECT_EQ(person.questions, (std::vector<std::string>{kScan + "@1", kAdvertise + "@1",
                                                          kConnect + "@1", kAdvertise + "@4"}))
        << "the denial for good is never asked again";
}

TEST_F(PermissionsTest, ConfiguredDenialsAreNeverAskedAndARemovedAnswererLeavesTheRequestWaiting) {
    FakePerson person({{kScan, {{0, A::Grant}}}, {kConnect, {{9, A::Grant}}}});
    perms_.AddAnswerer(&person);
    // The person has a Grant ready for kScan, but the configured denial takes precedence, and
    // kScan never shows up among the questions.
    perms_.Deny(kScan, PermissionDenial::DeniedForGood);
    perms_.RequestUserPermissions({kScan, kConnect}, Recording());
    perms_.Dispatch(1);
    EXPECT_EQ(answers_, (std::vector<std::string>{"forgood " + kScan}));
    EXPECT_EQ(perms_.Question()->name, kConnect);

    // Closes the open question at once but keeps the request queued. With no answerer left for
    // kConnect, it falls back to the default grant, which the next Dispatch delivers.
    perms_.RemoveAnswerer(&person);
    EXPECT_EQ(perms_.Question(), nullptr);
    EXPECT_TRUE(perms_.HasUserAuthorizedPermission(kConnect)) << "nobody asks it any more";
    perms_.Dispatch(2);
    EXPECT_EQ(answers_, (std::vector<std::string>{"forgood " + kScan, "granted " + kConnect}));
    EXPECT_EQ(person.questions, (std::vector<std::string>{kConnect + "@1"}));
}

TEST_F(PermissionsTest, ASingleRequestOfAnAskedPermissionLogsTheQuestionAndItsAnswer) {
    LogCapture log;
    FakePerson person({{kLocation, {{2, A::DenyForGood}}}});
    perms_.AddAnswerer(&person);
    perms_.RequestUserPermission(kLocation);
    perms_.Dispatch(1);
    perms_.Dispatch(2);
    // The denial for good given at time 2 is remembered, so this request logs its outcome directly
    // instead of "asking", and the list of questions still holds one entry.
    perms_.RequestUserPermission(kLocation);
    perms_.Dispatch(3);
    EXPECT_EQ(log.Lines(),
              (std::vector<LogCapture::Line>{
                  {LogLevel::Info, "Permission " + kLocation + " requested: asking"},
                  {LogLevel::Info, "Permission " + kLocation + " answered: denied for good"},
                  {LogLevel::Info, "Permission " + kLocation + " requested: denied for good"}}));
    EXPECT_EQ(person.questions, (std::vector<std::string>{kLocation + "@1"}));
}

}  // namespace
}  // namespace Tarnivo
