#include "menu/DataSave.h"

#include <algorithm>
#include <cmath>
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
    if (Store().HasKey(kBestKey)) {
        const double stored = Store().GetFloat(kBestKey);
        // A record no run could have set (written by hand, or by an older version that let an
        // infinite distance through) would stand for good: no run can beat it.
        if (stored >= 0 && stored <= kMostBest) return stored;
    }
    best(0.0);
    return static_cast<double>(Store().GetFloat(kBestKey));
}

void DataSave::best(double value) {
    // Not a number is no distance: the record stays. What lies beyond a float's range would be
    // stored as infinite.
    if (std::isnan(value)) return;
    Store().SetFloat(kBestKey, static_cast<float>(std::clamp(value, 0.0, kMostBest)));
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
