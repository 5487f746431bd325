// RecordsNotice: shows on a menu label why the records are not being kept (the preferences file
// cannot be read or written), and nothing while they are. Reads the engine's preferences store;
// writes only its label.
#pragma once

#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"

namespace Tarnivo {

class RecordsNotice : public Cloneable<RecordsNotice, Behaviour> {
  public:
    Text* label = nullptr;

    void Start() override;
    void Update() override;

  private:
    void Show();

    unsigned shown_ = 0;
};

}  // namespace Tarnivo
