// The `peers` command: its listening line, its refusals, and its stop on SIGTERM.
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

#include "app/PeerServerCommand.h"
#include "platform/bluetooth/peers/VirtualPeerWorld.h"
#include "platform/bluetooth/tcp/PeerServer.h"
#include "platform/bluetooth/tcp/TcpRadio.h"
#include "platform/bluetooth/tcp/TestSupport.h"
#include "platform/log/Log.h"

namespace Tarnivo {
namespace {

// Each case is refused for one reason, and the whole of stderr is compared, so an extra line fails
// too. An empty stdout proves that no listening line went out before the command gave up.
TEST(PeerServerCommand, RefusesABadAddressATakenPortAndAFailedConfiguration) {
    VirtualPeerWorld world;
    PeerServer taken(world);
    // Holds a real port until the test ends, so the third case asks for an address in use.
    taken.Start();
    // The last case listens on port 0, where the system picks a free port, so only its configure
    // can fail.
    struct Case {
        std::string listen;
        std::function<std::optional<std::string>(VirtualPeerWorld&)> configure;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"localhost:47800", nullptr,
         "peer server: bad listen address \"localhost:47800\" (expected A.B.C.D or "
         "A.B.C.D:PORT)\n"},
        {"127.0.0.1:99999", nullptr,
         "peer server: bad listen address \"127.0.0.1:99999\" (expected A.B.C.D or "
         "A.B.C.D:PORT)\n"},
        {taken.Address(), nullptr,
         "peer server: cannot listen on " + taken.Address() + ": Address already in use\n"},
        {"127.0.0.1:0",
         [](VirtualPeerWorld&) { return std::optional<std::string>("peers[0]: no name"); },
         "peer server: peers[0]: no name\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        std::ostringstream err;
        PeerServerCommandOptions options;
        options.listen = c.listen;
        options.configure = c.configure;
        options.out = &out;
        options.err = &err;
        EXPECT_EQ(RunPeerServerCommand(options), 2) << c.listen;
        EXPECT_EQ(err.str(), c.message);
        EXPECT_EQ(out.str(), "");
    }
}

TEST(PeerServerCommand, ServesTheConfiguredDevicesUntilSigterm) {
    std::ostringstream out;
    std::ostringstream err;
    std::mutex mutex;
    std::string address;
    PeerServerCommandOptions options;
    options.listen = "127.0.0.1:0";
    options.configure = [](VirtualPeerWorld& world) -> std::optional<std::string> {
        world.AddChatDevice("From Script", -40);
        return std::nullopt;
    };
    options.onListening = [&](const std::string& a) {
        // The test thread polls this string through listening() meanwhile, so both sides lock.
        // With port 0 the real port is known only from here.
        std::lock_guard lock(mutex);
        address = a;
    };
    options.out = &out;
    options.err = &err;
    int code = -1;
    // The command blocks until the signal, hence its own thread. The exit code needs no lock
    // because it is read only after the join.
    std::thread command([&] { code = RunPeerServerCommand(options); });
    auto listening = [&] {
        std::lock_guard lock(mutex);
        return address;
    };
    // The radio needs the address, and a SIGTERM sent before the command handles it would end the
    // whole test program.
    ASSERT_TRUE(WaitUntil([&] { return !listening().empty(); }));

    // Real time on the command's server: a scan takes its second.
    RadioRecorder recorder;
    {
        // Destroyed at the end of this block, before the recorder it reports to and before the
        // server is told to stop.
        std::unique_ptr<Radio> radio = MakeTcpRadio(listening());
        radio->Attach(recorder);
        ASSERT_TRUE(radio->StartScan(1, true));
        ASSERT_TRUE(WaitUntil([&] { return recorder.Count("scan 1: ") == 1; }));
    }
    EXPECT_NE(recorder.Find("scan 1: ").find("From Script"), std::string::npos);

    ::kill(::getpid(), SIGTERM);
    command.join();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out.str(), "peer server listening on " + listening() + "\n");
    EXPECT_EQ(listening().rfind("127.0.0.1:", 0), 0u);
    EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace Tarnivo
