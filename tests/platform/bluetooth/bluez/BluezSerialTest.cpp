// The BlueZ radio's serial side against BlueZ's stand-in on a private bus: classic boards over a
// stream (one end of a socketpair in place of the RFCOMM socket, the test playing the board on the
// other end), the real RFCOMM connector where the kernel has no Bluetooth sockets, and the
// Low-Energy serial module's characteristic.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

#include "BluezTestBus.h"
#include "platform/bluetooth/BluetoothError.h"
#include "platform/bluetooth/bluez/BluezRadio.h"
#include "platform/bluetooth/bluez/RfcommStream.h"

namespace Tarnivo {
namespace {

constexpr const char* kBoard = "HC-05";
constexpr const char* kBoardAddress = "98:D3:31:F5:1A:2B";
constexpr const char* kModule = "HC-08";
constexpr const char* kModuleAddress = "A4:C1:38:0E:5D:21";

using Clock = std::chrono::steady_clock;

// Keeps every byte, zeros included, and turns a char such as '\xff' into 255. The braces pick the
// vector's range constructor, since string iterators cannot be taken as byte values.
std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// The board's end of a stream the radio opened.
class BoardEnd {
  public:
    // Takes ownership of the descriptor, which is why copying is ruled out: two copies would close
    // the same number twice, perhaps after it had been given to another file.
    explicit BoardEnd(int fd) : fd_(fd) {}
    BoardEnd(const BoardEnd&) = delete;
    BoardEnd& operator=(const BoardEnd&) = delete;
    ~BoardEnd() { Close(); }

    // send may take only part of the bytes, so the loop goes on from `at`. MSG_NOSIGNAL turns a
    // write to a closed stream into an error the assertion reports; the signal sent otherwise
    // would end the whole test program.
    void Write(const std::string& bytes) {
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            ASSERT_GT(n, 0) << std::strerror(errno);
            at += static_cast<std::size_t>(n);
        }
    }
    // What arrives until there are `size` bytes, the stream ends or `seconds` pass.
    std::string Read(std::size_t size, double seconds = 10) {
        std::string out;
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        // ended_ outlives the call: once the stream has ended, later reads return at once with
        // nothing.
        while (out.size() < size && !ended_) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            // Besides ending the wait, this keeps a negative timeout away from poll, which would
            // take it as "wait for ever".
            if (left <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            // A timeout and an interrupted call are handled alike: back to the top, where the time
            // left decides.
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buffer[65536];
            // Never takes more than was asked for, so later bytes stay in the socket for the next
            // Read. With size 6 and 4 bytes already there, it asks for 2.
            const ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, size - out.size()));
            // An error counts as the end too, not just a clean close: a peer that closes with
            // unread bytes on its side can show up here as a connection reset.
            if (n <= 0) {
                ended_ = true;
                break;
            }
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }
    // Whether the radio closed its end within `seconds` (what it sent before is skipped).
    bool AwaitEnd(double seconds = 10) {
        // Reads in slices of at most 50 ms and throws the bytes away, because the end of a stream
        // only shows once everything before it has been read.
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (!ended_ && Clock::now() < end) Read(1 << 20, 0.05);
        return ended_;
    }
    void Close() {
        // Setting fd_ to -1 makes a second call harmless, so a test may close early and leave the
        // rest to the destructor.
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
    bool ended_ = false;
};

// The stream connector the tests give the radio: each call hands the radio one end of a new
// socketpair and keeps the other for the test, unless told to refuse or to hold on first.
class Boards {
  public:
    // Closes only the ends that no test took with Next. The other end of each pair belongs to the
    // radio.
    ~Boards() {
        for (int fd : ends_) ::close(fd);
    }
    StreamConnector Connector() {
        // The connector captures this object and not a copy, so it must not be called after Boards
        // is gone; the fixture's member order sees to that.
        return [this](const std::string& address, std::chrono::milliseconds timeout) {
            return Open(address, timeout);
        };
    }
    // The next calls answer with this error (empty: with a stream).
    void Refuse(std::string why) {
        // Open reads the refusal after any hold has ended, so an answer set while a call is held
        // still applies to that call.
        std::lock_guard lock(mutex_);
        refusal_ = std::move(why);
    }
    // Calls wait until Release before they answer.
    void Hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void Release() {
        {
            // The lock is dropped before the notification, so a woken worker does not at once
            // block on it again.
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    // Waits until the connector has been called `count` times in all.
    bool AwaitCalls(std::size_t count, double seconds = 10) {
        // Counts calls as they come in, not as they are answered, so it also returns for a call
        // that is being held.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                                 [&] { return addresses_.size() >= count; });
    }
    // The board's end of the next stream handed out; null when none comes.
    std::unique_ptr<BoardEnd> Next(double seconds = 10) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                               [&] { return !ends_.empty(); }))
            return nullptr;
        // Hands over the oldest end and drops it from the queue, so exactly one owner closes it.
        // Streams come out in the order they were opened.
        auto end = std::make_unique<BoardEnd>(ends_.front());
        ends_.pop_front();
        return end;
    }
    std::vector<std::string> Addresses() const {
        std::lock_guard lock(mutex_);
        return addresses_;
    }
    std::vector<std::chrono::milliseconds> Timeouts() const {
        std::lock_guard lock(mutex_);
        return timeouts_;
    }

  private:
    // Runs on the radio's worker while the test's thread uses the other methods. The call is
    // recorded first, then held, and only then answered, so a test can see that an attempt has
    // begun and act before its stream exists.
    StreamOpening Open(const std::string& address, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        addresses_.push_back(address);
        timeouts_.push_back(timeout);
        changed_.notify_all();
        // The wait gives the mutex up while it sleeps; otherwise Release could never get in to end
        // the hold.
        changed_.wait(lock, [&] { return !held_; });
        // An answer without a stream is descriptor -1 plus the reason; one with a stream carries
        // an empty reason.
        if (!refusal_.empty()) return {-1, refusal_};
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            return {-1, std::strerror(errno)};
        // The test's end is queued before the radio gets its own, so Next may return before the
        // radio has reported the connection.
        ends_.push_back(fds[1]);
        changed_.notify_all();
        return {fds[0], {}};
    }

    mutable std::mutex mutex_;
    // Shared by three kinds of waiter: for a call, for a stream and for the end of a hold. That is
    // why every signal is notify_all; waking a single one might pick a waiter whose condition has
    // not changed.
    std::condition_variable changed_;
    bool held_ = false;
    std::string refusal_;
    std::vector<std::string> addresses_;
    std::vector<std::chrono::milliseconds> timeouts_;
    std::deque<int> ends_;
};

// Whether this kernel makes RFCOMM sockets at all.
bool KernelHasBluetoothSockets() {
    const int fd = ::socket(AF_BLUETOOTH, SOCK_STREAM | SOCK_CLOEXEC, 3 /* BTPROTO_RFCOMM */);
    if (fd >= 0) ::close(fd);
    // Only EAFNOSUPPORT counts as "no". Another failure, such as a missing permission, still means
    // that the kernel knows these sockets.
    return fd >= 0 || errno != EAFNOSUPPORT;
}

// A private bus with an adapter and the paired classic board "HC-05"; the radio's streams come
// from Boards.
class BluezSerialTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string missing = BluezStandIn::Missing();
        if (!missing.empty()) GTEST_SKIP() << "BlueZ's stand-in cannot run: " << missing;
        ASSERT_EQ(bus_.Start(), "");
        ::setenv(BluezRadio::kBusVariable, bus_.Address().c_str(), 1);
        adapter_ = bus_.AddAdapter();
        // HC-05 is paired and Spare is not, so the paired list starts with one entry. Settle uses
        // Spare so that the board under test is never touched.
        board_ = bus_.AddClassicBoard(kBoard, kBoardAddress);
        spare_ = bus_.AddClassicBoard("Spare", "00:1A:7D:DA:71:13", false);
        OpenRadio();
    }
    void TearDown() override {
        // Must come before the radio is dropped: a worker still held in Open would wait for ever,
        // and a radio that waits for its workers would wait with it.
        boards_.Release();
        radio_.reset();
        ::unsetenv(BluezRadio::kBusVariable);
    }
    void OpenRadio(std::chrono::milliseconds connectTimeout = BluezRadio::kConnectTimeout) {
        // Drops the old radio before the new one is built, so two never run side by side on the
        // same bus and recorder.
        radio_.reset();
        radio_ = std::make_unique<BluezRadio>(BluezRadio::kOpenTimeout, connectTimeout);
        radio_->Attach(events_);
        // Set before any Connect; without it the radio would use its real RFCOMM connector.
        radio_->SetStreamConnector(boards_.Connector());
    }
    // Connects the link to HC-05; the board's end of its stream.
    std::unique_ptr<BoardEnd> ConnectBoard(int link = 1) {
        const std::string connected = "connected " + std::to_string(link);
        // Earlier connections of this link stay in the record, so the helper waits for one more.
        // On a reconnection `before` is 1 and it waits for the second "connected 1".
        const std::size_t before = events_.Count(connected);
        radio_->Connect(link, kBoard, false);
        std::unique_ptr<BoardEnd> end = boards_.Next();
        // Null stands for either failure, no stream asked for or no connection reported; callers
        // assert on it and show the event list.
        if (!end || !events_.AwaitCount(connected, before + 1)) return nullptr;
        return end;
    }
    // Returns once the radio has taken in every signal sent so far (they come in order): the
    // spare board's Paired flips and the radio's paired list shows it.
    void Settle() {
        sparePaired_ = !sparePaired_;
        bus_.SetProperty(spare_, BluezNames::kDeviceIface, "Paired", sdbus::Variant(sparePaired_));
        // The list holds HC-05 and, while it is paired, Spare: 2 or 1. A test that added another
        // paired device would make the count wrong and this wait run out.
        const std::size_t want = sparePaired_ ? 2 : 1;
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (radio_->PairedDevices().size() != want) {
            ASSERT_LT(Clock::now(), end) << "the radio took no signal in";
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    BluezStandIn bus_;
    RadioRecorder events_;
    Boards boards_;  // outlives the radio, whose workers call it
    std::unique_ptr<BluezRadio> radio_;
    std::string adapter_, board_, spare_;
    bool sparePaired_ = false;
};

TEST_F(BluezSerialTest, APairedBoardConnectsByNameAndBytesGoBothWaysUnchanged) {
    std::unique_ptr<BoardEnd> board = ConnectBoard();
    ASSERT_TRUE(board) << events_.Listing();
    EXPECT_EQ(boards_.Addresses(), std::vector<std::string>{kBoardAddress});
    ASSERT_EQ(boards_.Timeouts().size(), 1u);
    // The connector may be given less than the full limit, as time already used can be taken off,
    // but some must be left.
    EXPECT_GT(boards_.Timeouts()[0].count(), 0);
    EXPECT_LE(boards_.Timeouts()[0], BluezRadio::kConnectTimeout);
    EXPECT_EQ(bus_.Count(board_, "Connect"), 0u) << "the stream needs no Device1.Connect";
    EXPECT_TRUE(radio_->Services(1).empty()) << "a classic link has no GATT table";

    // The length is given because the text holds a zero byte: without it the string would stop
    // after "LED 1\n", 6 bytes and not 9. Line ends, 0 and 0xff must all pass as they are.
    const std::string out("LED 1\n\0\xff\r", 9);
    radio_->SendSerial(1, Bytes(out));
    EXPECT_EQ(board->Read(out.size()), out);
    const std::string in("OK\r\n\0\x80", 6);
    // Sent in two pieces, cut after "OK\r\n", so the second starts with the zero byte. The radio
    // may report one piece or two; only the joined bytes are compared.
    board->Write(in.substr(0, 4));
    board->Write(in.substr(4));
    EXPECT_EQ(events_.AwaitSerial(1, in.size()), in);
    // The gap before the colon is where a Low-Energy write names its characteristic, as in "wrote
    // HC-08 ffe1: ".
    EXPECT_NE(events_.Await("wrote HC-05 : LED 1"), "") << "the trace names no characteristic";
    EXPECT_EQ(events_.Count("failed"), 0u) << events_.Listing();
}

TEST_F(BluezSerialTest, AWriteTheSocketCannotTakeWaitsForTheBoardWhileTheRadioGoesOn) {
    std::unique_ptr<BoardEnd> board = ConnectBoard();
    ASSERT_TRUE(board) << events_.Listing();
    // Three pieces of 1 MiB: far more than the socket buffers hold while the board reads nothing.
    std::string all;
    for (int piece = 0; piece < 3; ++piece) {
        std::string bytes(1u << 20, '\0');
        // Multiples of 7 alone would repeat every 256 bytes and hide a lost block of that size.
        // The slow term i / 4093 shifts the pattern: byte 256 is 0 like byte 0, but byte 4096 is
        // 1. Adding `piece` makes the three pieces differ as well.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 7 + i / 4093 + piece) & 0xff);
        radio_->SendSerial(1, Bytes(bytes));
        all += bytes;
    }
    // The bus thread is not stuck on the full socket: it takes signals in, reads the board, and
    // has not reported the last piece as written.
    ASSERT_NO_FATAL_FAILURE(Settle());
    board->Write("busy?\n");
    EXPECT_EQ(events_.AwaitSerial(1, 6), "busy?\n");
    EXPECT_LT(events_.Count("wrote HC-05"), 3u) << "all of it fitted in the socket";
    // Part of the 3 MiB is still waiting, so one more piece as large as the whole allowance goes
    // past it. It must be refused entirely: the reads below find none of it.
    EXPECT_THROW(radio_->SendSerial(1, std::vector<std::uint8_t>(BluezRadio::kMaxSerialBacklog)),
                 BluetoothError)
        << "a board that does not read is given bytes without end";

    // Reading makes room in the socket, which is what lets the radio send the rest. The longer
    // limit allows for 3 MiB passing through in small steps.
    const std::string got = board->Read(all.size(), 60);
    ASSERT_EQ(got.size(), all.size());
    // Compared by hand, because EXPECT_EQ would print megabytes of binary text if the two
    // differed.
    EXPECT_TRUE(got == all) << "bytes lost or out of order";
    EXPECT_TRUE(events_.AwaitCount("wrote HC-05", 3)) << events_.Listing();
    EXPECT_EQ(board->Read(1, 0.2), "") << "the refused bytes went out";
    // The refusal must leave the link usable: a small piece goes through once the backlog is gone.
    radio_->SendSerial(1, Bytes("after\n"));
    EXPECT_EQ(board->Read(6), "after\n");
    EXPECT_EQ(events_.Count("failed"), 0u) << events_.Listing();
}

TEST_F(BluezSerialTest, TheBoardClosingFailsTheLinkOnceAfterItsLastBytes) {
    std::unique_ptr<BoardEnd> board = ConnectBoard();
    ASSERT_TRUE(board) << events_.Listing();
    board->Write("bye\n");
    // The close follows the bytes at once, so the radio may find both together. It has to deliver
    // what is left in the stream before it reports the loss.
    board->Close();
    EXPECT_EQ(events_.Await("failed 1"), "failed 1: Lost HC-05 (it closed the connection)");
    EXPECT_EQ(events_.AwaitSerial(1, 4), "bye\n");
    const std::vector<std::string> lines = events_.Lines();
    const auto serial = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("serial 1: ", 0) == 0;
    });
    const auto failed = std::find_if(
        lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("failed", 0) == 0; });
    // Both iterators point into the same list in order of arrival, so "less than" means the bytes
    // were reported before the failure. Both lines have been waited for, so neither search comes
    // up empty.
    EXPECT_LT(serial, failed) << events_.Listing();
    EXPECT_NO_THROW(radio_->SendSerial(1, Bytes("x")));
    ASSERT_NO_FATAL_FAILURE(Settle());
    EXPECT_EQ(events_.Count("failed 1"), 1u) << events_.Listing();

    // The failure must not leave the link blocked: the same number connects again and gets a fresh
    // stream.
    std::unique_ptr<BoardEnd> again = ConnectBoard();
    ASSERT_TRUE(again) << events_.Listing();
    radio_->SendSerial(1, Bytes("hi\n"));
    EXPECT_EQ(again->Read(3), "hi\n");
}

TEST_F(BluezSerialTest, DisconnectClosesTheStreamWithoutAReportAfterWhatWasSent) {
    std::unique_ptr<BoardEnd> board = ConnectBoard();
    ASSERT_TRUE(board) << events_.Listing();
    // A board told "off" as the link closes hears it.
    radio_->SendSerial(1, Bytes("F\n"));
    // Called right after SendSerial, with no wait in between, so the bytes may still be queued
    // when the link is told to close.
    radio_->Disconnect(1);
    EXPECT_EQ(board->Read(2), "F\n");
    // Read has already taken the two bytes, so what is left to see is the end of the stream.
    EXPECT_TRUE(board->AwaitEnd()) << "the stream stayed open";
    EXPECT_NO_THROW(radio_->SendSerial(1, Bytes("x")));
    radio_->Disconnect(1);
    // Gives a late report time to come in before the zero counts below are taken.
    ASSERT_NO_FATAL_FAILURE(Settle());
    EXPECT_EQ(events_.Count("failed"), 0u) << events_.Listing();
    EXPECT_EQ(bus_.Count(board_, "Disconnect"), 0u) << "the radio has BlueZ drop the device";

    // So does one whose radio closes.
    std::unique_ptr<BoardEnd> again = ConnectBoard();
    ASSERT_TRUE(again) << events_.Listing();
    radio_->SendSerial(1, Bytes("F\n"));
    // Destroying the radio must flush the stream just as Disconnect does. TearDown finds radio_
    // already null.
    radio_.reset();
    EXPECT_EQ(again->Read(2), "F\n");
    EXPECT_TRUE(again->AwaitEnd());
    EXPECT_EQ(events_.Count("failed"), 0u) << events_.Listing();
}

struct RefusalCase {
    std::string what;
    std::string name;
    std::function<void(BluezStandIn&, Boards&)> setUp;
    bool streamAsked;
    std::string reason;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.what;
}

class BluezSerialRefusal : public BluezSerialTest,
                           public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(BluezSerialRefusal, FailsOnceWithItsReason) {
    const RefusalCase& c = GetParam();
    if (c.setUp) c.setUp(bus_, boards_);
    // Lets the radio learn of a device that setUp has just added. Without it the Unpaired row
    // could fail as an unknown name and not as an unpaired one.
    ASSERT_NO_FATAL_FAILURE(Settle());
    radio_->Connect(1, c.name, false);
    EXPECT_EQ(events_.Await("failed 1"), "failed 1: " + c.reason);
    ASSERT_NO_FATAL_FAILURE(Settle());
    EXPECT_EQ(events_.Count("failed 1"), 1u) << events_.Listing();
    EXPECT_EQ(events_.Count("connected"), 0u) << events_.Listing();
    // An unknown or unpaired device must be turned down before any stream is opened; only the
    // StreamRefused row reaches the connector.
    EXPECT_EQ(boards_.Addresses().size(), c.streamAsked ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BluezSerialRefusal,
    ::testing::Values(
        RefusalCase{"UnknownName", "Nobody", nullptr, false,
                    "Cannot connect to Nobody (BlueZ knows no device of that name; pair it first)"},
        RefusalCase{"Unpaired", "HC-06",
                    [](BluezStandIn& bus, Boards&) {
                        bus.AddClassicBoard("HC-06", "98:D3:31:F5:1A:2C", false);
                    },
                    false,
                    "Cannot connect to HC-06 (not paired: pair it first, e.g. with bluetoothctl)"},
        RefusalCase{"StreamRefused", kBoard,
                    [](BluezStandIn&, Boards& boards) {
                        boards.Refuse("RFCOMM channel 1: Connection refused");
                    },
                    true, "Cannot connect to HC-05 (RFCOMM channel 1: Connection refused)"}),
    [](const auto& info) { return info.param.what; });

// Two ways for an attempt to be over before its stream arrives. They differ in the report: a
// disconnect the caller asked for gives none, a timeout gives one.
struct LateCase {
    std::string what;
    bool disconnect;     // the link disconnects while its stream opens; else it times out
    std::string reason;  // of the one failure; empty: no report at all
};

void PrintTo(const LateCase& c, std::ostream* os) {
    *os << c.what;
}

class BluezLateStream : public BluezSerialTest, public ::testing::WithParamInterface<LateCase> {};

TEST_P(BluezLateStream, IsClosedAndNeverConnects) {
    const LateCase& c = GetParam();
    // Only the timeout row gets the short limit; in the other row the attempt must not run out
    // before Disconnect is called.
    if (!c.disconnect) OpenRadio(std::chrono::milliseconds(300));
    boards_.Hold();
    radio_->Connect(1, kBoard, false);
    // Makes sure a worker is inside the connector, so what follows hits an attempt whose stream is
    // still on its way.
    ASSERT_TRUE(boards_.AwaitCalls(1));
    if (c.disconnect) {
        radio_->Disconnect(1);
    } else {
        EXPECT_EQ(events_.Await("failed 1"), "failed 1: " + c.reason);
    }
    boards_.Release();
    // Once released, Open makes its stream although the attempt is over. The radio then holds a
    // descriptor for a link that no longer wants it and has to close it, which the board sees as
    // the end.
    std::unique_ptr<BoardEnd> board = boards_.Next();
    ASSERT_TRUE(board);
    EXPECT_TRUE(board->AwaitEnd()) << "the stream that came late stayed open";
    ASSERT_NO_FATAL_FAILURE(Settle());
    EXPECT_EQ(events_.Count("connected"), 0u) << events_.Listing();
    EXPECT_EQ(events_.Count("failed"), c.reason.empty() ? 0u : 1u) << events_.Listing();
}

INSTANTIATE_TEST_SUITE_P(
    Table, BluezLateStream,
    ::testing::Values(LateCase{"Disconnected", true, ""},
                      LateCase{"TimedOut", false,
                               "Cannot connect to HC-05 (no answer within 300 ms)"}),
    [](const auto& info) { return info.param.what; });

// `lose` gets both object paths, as a row may act on the board, on the adapter or on the whole
// bus.
struct StreamLossCase {
    std::string what;
    std::function<void(BluezStandIn&, const std::string& adapter, const std::string& board)> lose;
    std::string reason;  // how the failure begins (empty: any reason)
};

void PrintTo(const StreamLossCase& c, std::ostream* os) {
    *os << c.what;
}

class BluezStreamLoss : public BluezSerialTest,
                        public ::testing::WithParamInterface<StreamLossCase> {};

TEST_P(BluezStreamLoss, FailsTheLinkOnceAndClosesTheStream) {
    std::unique_ptr<BoardEnd> board = ConnectBoard();
    ASSERT_TRUE(board) << events_.Listing();
    GetParam().lose(bus_, adapter_, board_);
    const std::string failed = events_.Await("failed 1");
    ASSERT_NE(failed, "") << events_.Listing();
    // rfind from position 0 finds the text only at the very start, so this checks how the message
    // begins. For BusGone just "failed 1: " is required.
    EXPECT_EQ(failed.rfind("failed 1: " + GetParam().reason, 0), 0u) << failed;
    EXPECT_TRUE(board->AwaitEnd()) << "the stream stayed open";
    EXPECT_NO_THROW(radio_->SendSerial(1, Bytes("x")));
    // Settle needs BlueZ to send a signal, and two of the rows have stopped it or the bus. A short
    // fixed wait stands in, so that a second report would have time to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(events_.Count("failed 1"), 1u) << events_.Listing();
}

INSTANTIATE_TEST_SUITE_P(
    Table, BluezStreamLoss,
    ::testing::Values(StreamLossCase{"DeviceRemoved",
                                     [](BluezStandIn& bus, const std::string&,
                                        const std::string& board) { bus.RemoveDevice(board); },
                                     "HC-05 went away"},
                      StreamLossCase{
                          "PoweredOff",
                          [](BluezStandIn& bus, const std::string& adapter, const std::string&) {
                              bus.SetProperty(adapter, BluezNames::kAdapterIface, "Powered",
                                              sdbus::Variant(false));
                          },
                          "Bluetooth was switched off"},
                      StreamLossCase{"BluezStopped",
                                     [](BluezStandIn& bus, const std::string&, const std::string&) {
                                         bus.StopBluez();
                                     },
                                     "BlueZ stopped"},
                      StreamLossCase{"BusGone",
                                     [](BluezStandIn& bus, const std::string&, const std::string&) {
                                         bus.KillBus();
                                     },
                                     // The daemon may say BlueZ left before it goes itself.
                                     ""}),
    [](const auto& info) { return info.param.what; });

TEST_F(BluezSerialTest, TheRealConnectorSaysWhenTheKernelHasNoBluetoothSockets) {
    if (KernelHasBluetoothSockets())
        GTEST_SKIP() << "this kernel has Bluetooth sockets: the real connector would page a device";
    // An empty function in place of the test's connector puts the radio back on the real one.
    radio_->SetStreamConnector({});
    radio_->Connect(1, kBoard, false);
    EXPECT_EQ(events_.Await("failed 1"),
              "failed 1: Cannot connect to HC-05 (this system's kernel offers no Bluetooth "
              "sockets)");
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    std::string why;
    // The channel search and the connection are also tried directly, because the radio's own
    // message does not tell which of the two gave up. Both must return the same constant and no
    // descriptor.
    EXPECT_EQ(Rfcomm::FindSerialChannel(kBoardAddress, deadline, -1, &why), std::nullopt);
    EXPECT_EQ(why, Rfcomm::kNoSockets);
    const StreamOpening direct = Rfcomm::Connect(kBoardAddress, 1, deadline, -1);
    EXPECT_EQ(direct.fd, -1);
    EXPECT_EQ(direct.error, Rfcomm::kNoSockets);
}

TEST(RfcommStream, RefusesWhatIsNoBluetoothAddressOrChannelBeforeAnySocket) {
    // In turn: nothing, five pairs where six are needed, a digit that is not hexadecimal, and a
    // name. Each error repeats the text it was given.
    for (const char* address : {"", "98:D3:31:F5:1A", "98:D3:31:F5:1A:2G", "HC-05"}) {
        const StreamOpening opened = Rfcomm::OpenSerialPort(address, std::chrono::seconds(1));
        EXPECT_EQ(opened.fd, -1) << address;
        EXPECT_EQ(opened.error, std::string("not a Bluetooth address: ") + address);
    }
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    // The two values just outside the range of RFCOMM channels, 1 to 30. The error must name the
    // channel even on a kernel without these sockets, so the check has to come first.
    for (int channel : {0, 31}) {
        EXPECT_EQ(Rfcomm::Connect(kBoardAddress, channel, deadline, -1).error,
                  "no RFCOMM channel " + std::to_string(channel));
    }
}

// One SDP record in the data element encoding: its handle, the serial port class and the
// protocols L2CAP and RFCOMM, the latter with `channel` (none: RFCOMM has no channel parameter),
// its UUID in 16 or 128 bits.
// (Appended byte by byte and wrapped into a new vector: GCC 12 at -O3 takes a range insert into
// such small vectors for a copy out of bounds.)
void Append(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& more) {
    for (std::uint8_t b : more) out.push_back(b);
}

std::vector<std::uint8_t> Sequence(const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> out;
    out.push_back(0x35);
    // The length is a single byte, so a body may hold at most 255 bytes; a longer one would get a
    // wrong length. The largest one built here is 68 bytes.
    out.push_back(std::uint8_t(body.size()));
    Append(out, body);
    return out;
}

std::vector<std::uint8_t> SerialPortRecord(std::optional<std::uint8_t> channel,
                                           bool longUuid = false) {
    std::vector<std::uint8_t> rfcomm = {0x19, 0x00, 0x03};  // UUID16 RFCOMM
    if (longUuid) {
        // The same protocol with its UUID written in full, 17 bytes with the leading type byte in
        // place of 3. The channel still follows directly after it.
        rfcomm = {0x1c, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x10, 0x00,
                  0x80, 0x00, 0x00, 0x80, 0x5f, 0x9b, 0x34, 0xfb};
    }
    // Added before `protocols` is built, because that copies the size of `rfcomm` into its length
    // byte: 5 with a channel and a short UUID, 3 without a channel.
    if (channel) Append(rfcomm, {0x08, *channel});
    std::vector<std::uint8_t> protocols = {0x35, 0x03,
                                           0x19, 0x01,
                                           0x00,  // ( L2CAP )
                                           0x35, std::uint8_t(rfcomm.size())};
    Append(protocols, rfcomm);
    // The last byte is the length of the protocol list, so `protocols` has to be complete by now.
    // For channel 5 it is 7 + 5 = 12 bytes, which makes the record 21 + 12 = 33 before it is
    // wrapped.
    std::vector<std::uint8_t> record = {0x09, 0x00, 0x00, 0x0a, 0x00,
                                        0x01, 0x00, 0x01,  // handle 0x00010001
                                        0x09, 0x00, 0x01, 0x35, 0x03,
                                        0x19, 0x11, 0x01,  // service classes ( 0x1101 )
                                        0x09, 0x00, 0x04, 0x35, std::uint8_t(protocols.size())};
    Append(record, protocols);
    return Sequence(record);
}

// The attribute lists an SDP server answers a service search with: a sequence of records.
std::vector<std::uint8_t> AttributeLists(const std::vector<std::vector<std::uint8_t>>& records) {
    std::vector<std::uint8_t> out;
    for (const auto& r : records) Append(out, r);
    // Wrapped even when there are no records, which gives a valid empty sequence of two bytes and
    // not an empty answer.
    out = Sequence(out);
    return out;
}

TEST(RfcommStream, TakesTheSerialPortChannelFromTheSdpAnswer) {
    EXPECT_EQ(Rfcomm::SerialChannelIn(AttributeLists({SerialPortRecord(5)})), 5);
    EXPECT_EQ(Rfcomm::SerialChannelIn(AttributeLists({SerialPortRecord(7, true)})), 7);
    // A record without a channel must not end the search: the first is passed over and the second
    // gives 3.
    EXPECT_EQ(Rfcomm::SerialChannelIn(
                  AttributeLists({SerialPortRecord(std::nullopt), SerialPortRecord(3)})),
              3)
        << "the first record that names a channel";
    // A well-formed answer with no records. The last of these checks passes no bytes at all, which
    // must give the same result.
    EXPECT_EQ(Rfcomm::SerialChannelIn(AttributeLists({})), std::nullopt);
    // 0 and 31 are read correctly but lie outside the channels 1 to 30, so they count as no
    // channel.
    EXPECT_EQ(Rfcomm::SerialChannelIn(AttributeLists({SerialPortRecord(0)})), std::nullopt);
    EXPECT_EQ(Rfcomm::SerialChannelIn(AttributeLists({SerialPortRecord(31)})), std::nullopt);
    EXPECT_EQ(Rfcomm::SerialChannelIn({}), std::nullopt);
    // An answer cut short anywhere names no channel, and is read no further than it goes.
    const std::vector<std::uint8_t> whole = AttributeLists({SerialPortRecord(5)});
    // The whole answer is 37 bytes and the channel is its last, so the longest cut, 36 bytes,
    // lacks nothing else. In every cut the length bytes still promise more than is there.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + size);
        EXPECT_EQ(Rfcomm::SerialChannelIn(cut), std::nullopt) << size << " bytes";
    }
}

// ---- Low-Energy serial modules ----

struct ModuleCase {
    std::string what;
    // These decide how the radio writes: "write" alone or together with "write-without-response"
    // gives requests, "write-without-response" alone gives commands.
    std::vector<std::string> flags;  // of the serial characteristic
    std::string writeType;           // what its serial writes go as
};

void PrintTo(const ModuleCase& c, std::ostream* os) {
    *os << c.what;
}

class BluezSerialModule : public BluezSerialTest, public ::testing::WithParamInterface<ModuleCase> {
  protected:
    void SetUp() override {
        BluezSerialTest::SetUp();
        // An ASSERT or a skip in the base SetUp returns only from there. Both are checked, since a
        // failed start would leave no bus to add the module to.
        if (IsSkipped() || HasFatalFailure()) return;
        serial_ = bus_.AddSerialModule(kModule, kModuleAddress, GetParam().flags);
        module_ = BluezStandIn::SerialModuleDevice(serial_);
        // The radio is already running, so it has to take the new module in before a test can
        // connect to it by name.
        ASSERT_NO_FATAL_FAILURE(Settle());
    }
    void ConnectModule(int link) {
        const std::size_t before = bus_.Count(module_, "Connect");
        radio_->Connect(link, kModule, true);
        ASSERT_TRUE(bus_.AwaitCall(module_, "Connect", before + 1));
        bus_.ResolveServices(module_);
        ASSERT_TRUE(events_.AwaitCount("connected " + std::to_string(link), 1))
            << events_.Listing();
    }
    std::string serial_, module_;
};

TEST_P(BluezSerialModule, CarriesSerialBytesThroughItsCharacteristic) {
    ASSERT_NO_FATAL_FAILURE(ConnectModule(2));
    // The test has not subscribed to anything: the radio starts listening to the serial
    // characteristic by itself when the link connects.
    ASSERT_TRUE(bus_.AwaitCall(serial_, "StartNotify")) << "the link does not listen to it";
    bus_.Notify(serial_, Bytes("hello\n"));
    EXPECT_EQ(events_.AwaitSerial(2, 6), "hello\n");
    ASSERT_NO_FATAL_FAILURE(Settle());
    EXPECT_EQ(events_.Count("changed"), 0u) << "a change nobody subscribed to";

    // Subscribed to as well, its notifications are changes too, as the sim radio's modules do.
    radio_->Subscribe(2, {"ffe1", "ffe0"});
    ASSERT_TRUE(bus_.AwaitCall(serial_, "StartNotify", 2));
    bus_.Notify(serial_, Bytes("42\n"));
    // AwaitSerial gives everything the link has received so far, so the count is 6 + 3 = 9. The
    // new bytes must arrive once as serial data although they are now reported as a change too.
    EXPECT_EQ(events_.AwaitSerial(2, 9), "hello\n42\n");
    EXPECT_EQ(events_.Await("changed 2"), "changed 2: ffe1") << events_.Listing();

    std::string text;
    // 45 letters, running through the alphabet and starting again. Pieces of 20 begin with 'a',
    // 'u' and 'o', so swapped pieces would show.
    for (int i = 0; i < 45; ++i) text += static_cast<char>('a' + i % 26);
    radio_->SendSerial(2, Bytes(text));
    ASSERT_TRUE(bus_.AwaitCall(serial_, "WriteValue", 3)) << events_.Listing();
    std::string written;
    std::vector<std::size_t> sizes;
    for (const auto& call : bus_.Calls(serial_)) {
        // The record also holds the two StartNotify calls, which have no bytes to read.
        if (call.method != "WriteValue") continue;
        const auto bytes = call.args.at(0).get<std::vector<std::uint8_t>>();
        sizes.push_back(bytes.size());
        written.append(bytes.begin(), bytes.end());
        const auto options = call.args.at(1).get<std::map<std::string, sdbus::Variant>>();
        EXPECT_EQ(options.at("type").get<std::string>(), GetParam().writeType);
    }
    // 45 bytes go out as 20, 20 and 5. Sizes and joined text are checked apart, so a wrong split
    // and a wrong order fail differently.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{20, 20, 5}));
    EXPECT_EQ(written, text);
    EXPECT_TRUE(events_.AwaitCount("wrote HC-08 ffe1: ", 3)) << events_.Listing();
}

INSTANTIATE_TEST_SUITE_P(
    Table, BluezSerialModule,
    ::testing::Values(
        ModuleCase{"CommandsOnly", {"read", "write-without-response", "notify"}, "command"},
        ModuleCase{"RequestsOnly", {"read", "write", "notify"}, "request"},
        ModuleCase{"Both", {"read", "write-without-response", "write", "notify"}, "request"}),
    [](const auto& info) { return info.param.what; });

// A suite of its own, so that these tests run with one row only: they do not depend on how the
// module is written to, but the inherited SetUp still needs a parameter.
class BluezSerialModuleOnce : public BluezSerialModule {};

TEST_P(BluezSerialModuleOnce, IsListenedToAgainAfterAReconnection) {
    ASSERT_NO_FATAL_FAILURE(ConnectModule(1));
    ASSERT_TRUE(bus_.AwaitCall(serial_, "StartNotify"));
    bus_.Drop(module_);
    ASSERT_NE(events_.Await("failed 1"), "") << events_.Listing();
    bus_.Notify(serial_, Bytes("lost\n"));
    ASSERT_NO_FATAL_FAILURE(Settle());
    // With size 0 and no time to wait this returns at once with what has arrived; Settle before it
    // makes sure the value has already passed the radio.
    EXPECT_EQ(events_.AwaitSerial(1, 0, 0), "") << "bytes of a lost connection";

    ASSERT_NO_FATAL_FAILURE(ConnectModule(1));
    // The second StartNotify comes without any request from the test: each connection has to start
    // listening anew.
    ASSERT_TRUE(bus_.AwaitCall(serial_, "StartNotify", 2));
    bus_.Notify(serial_, Bytes("back\n"));
    EXPECT_EQ(events_.AwaitSerial(1, 5), "back\n");
}

TEST_P(BluezSerialModuleOnce, ADeviceWithoutTheSerialCharacteristicGetsNoSerialWrites) {
    const std::string box = bus_.AddBox();
    // The box is added while the radio runs, so its name must be known before Connect.
    ASSERT_NO_FATAL_FAILURE(Settle());
    radio_->Connect(1, "Elliptical", true);
    ASSERT_TRUE(bus_.AwaitCall(box, "Connect"));
    bus_.ResolveServices(box);
    ASSERT_TRUE(events_.AwaitCount("connected 1", 1)) << events_.Listing();
    // The link is connected but has no characteristic to carry serial bytes, so they are dropped
    // without an exception and without a report.
    EXPECT_NO_THROW(radio_->SendSerial(1, Bytes("nobody\n")));
    // Serves as a marker: the read is asked for after the serial bytes, so once its answer is in,
    // the radio has gone past them and the zero counts below mean something.
    radio_->Read(1, {BluezBox::kBattery, BluezBox::kService});
    ASSERT_NE(events_.Await("changed 1"), "") << events_.Listing();
    for (const char* uuid :
         {BluezBox::kSpeed, BluezBox::kFriction, BluezBox::kVibration, BluezBox::kBattery}) {
        EXPECT_EQ(bus_.Count(bus_.CharacteristicPath(box, uuid), "WriteValue"), 0u) << uuid;
    }
    // The module is on the same bus but not connected, so the bytes must not end up there either.
    EXPECT_EQ(bus_.Count(serial_, "WriteValue"), 0u);
    EXPECT_EQ(events_.Count("wrote"), 0u) << events_.Listing();
}

INSTANTIATE_TEST_SUITE_P(Table, BluezSerialModuleOnce,
                         ::testing::Values(ModuleCase{"CommandsOnly",
                                                      {"read", "write-without-response", "notify"},
                                                      "command"}),
                         [](const auto& info) { return info.param.what; });

}  // namespace
}  // namespace Tarnivo
