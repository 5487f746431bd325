#include "menu/DataSave.h"

#include <string>

#include "menu/MenuManager.h"
#include "platform/scene/Engine.h"

namespace Tarnivo {

namespace {

Prefs& Store() {
    return Engine::Current()->prefs();
}

}  // namespace

double DataSave::best() {
    if (!Store().HasKey(kBestKey)) best(0.0);
    return static_cast<double>(Store().GetFloat(kBestKey));
}

void DataSave::best(double value) {
    Store().SetFloat(kBestKey, static_cast<float>(value));
    Store().SaveLater();
}

bool DataSave::Ads() {
    if (!Store().HasKey(kAdsKey)) Ads(true);
    return Store().GetInt(kAdsKey) == 1;
}

void DataSave::Ads(bool value) {
    Store().SetInt(kAdsKey, value ? 1 : 0);
    Store().SaveLater();
}

std::int32_t DataSave::coins() {
    if (!Store().HasKey(kCoinsKey)) coins(0);
    return Store().GetInt(kCoinsKey);
}

void DataSave::coins(std::int32_t value) {
    Store().SetInt(kCoinsKey, value);
    Store().SaveLater();
    MenuManager* menu = MenuManager::ui_mgr;
    if (menu && menu->coins) menu->coins->text = std::to_string(value);
}

}  // namespace Tarnivo
