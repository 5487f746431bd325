/*
 * Checks that a behaviour handing its GUI pass to a link draws exactly one label, whose text is
 * the link's status line and contains the device name.
 */
#include <gtest/gtest.h>

#include "app/LinkStatus.h"
#include "platform/bluetooth/BluetoothLink.h"
#include "support/EngineTestSupport.h"

namespace Tarnivo::Testing {
namespace {

class DrawsItsLink : public Cloneable<DrawsItsLink, Behaviour> {
  public:
    BluetoothLink* link = nullptr;
    void OnGUI() override { link->OnGUI(); }
};

TEST(LinkStatusGui, ALinkAskedToDrawItselfShowsItsStatusLine) {
    BluetoothLink::ResetForTesting();
    InstallLinkStatusGui();
    auto engine = MakeEngine();
    BluetoothLink& link = BluetoothLink::Shared("HC-05");
    engine->LoadSceneNow("t", [&](Scene& s) {
        s.CreateGameObject("sample").AddComponent<DrawsItsLink>().link = &link;
    });
    engine->Step();
    const auto& drawn = engine->gui().lastPass();
    // Asserted, so a wrong count ends the test before drawn[0] is read.
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].kind, GuiControl::Kind::Label);
    EXPECT_EQ(drawn[0].text, link.StatusLine());
    EXPECT_NE(drawn[0].text.find("HC-05"), std::string::npos);
    // The engine goes first, because its scene's behaviour still points at the link.
    engine.reset();
    BluetoothLink::ResetForTesting();
}

}  // namespace
}  // namespace Tarnivo::Testing
