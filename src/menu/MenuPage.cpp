/*
 * Runs the page transitions and the fading of element lists. getIn and getOut only reset the
 * counters and call a hook; the work happens in Update, one step per call, until stage reaches
 * all. Go joins two pages: it starts the exit of the old one and leaves the new one in the shared
 * `active`, which the end of that exit enters.
 */
#include <algorithm>

#include "menu/MenuManager.h"

namespace Tarnivo {

using MenuPage = MenuManager::MenuPage;
using AnimatedPage = MenuManager::AnimatedPage;

void MenuPage::getIn() {
    visible = false;
    stage = 0;
    animate = true;
    _getIn();
}

void MenuPage::getOut() {
    stage = 0;
    visible = true;
    animate = true;
    _getOut();
}

void MenuPage::Update() {
    if (!animate) return;
    stage = stage + 1;
    // With all at 40, step 10 gives 10 when entering and 30 when leaving; the last exit step gives
    // 0, fully transparent.
    realstage = visible ? all - stage : stage;
    _Update();
    if (stage != all) return;
    // Cleared before the hooks below, since `active` may be this same page: its getIn sets animate
    // again, and clearing it later would stop that entry.
    animate = false;
    const bool wasVisible = visible;
    visible = !visible;
    if (!wasVisible) return;
    _closed();
    if (active) active->getIn();
}

void MenuPage::Go(MenuPage* page) {
    if (!page) return;
    // With no active page no exit starts, so the new page is recorded but not entered.
    if (active) active->getOut();
    active = page;
}

void MenuPage::Register(MenuPage* page) {
    if (page) registred.push_back(page);
}

void MenuPage::UpdateAll() {
    // A page's step may register nothing, but index anyway so the walk never holds an iterator.
    for (std::size_t i = 0; i < registred.size(); ++i) registred[i]->Update();
}

void MenuPage::Unregister(MenuPage* page) {
    std::erase(registred, page);
    if (active == page) active = nullptr;
}

void AnimatedPage::init() {
    images.clear();
    tinted.clear();
    labels.clear();
}

void AnimatedPage::RegisterElement(Image* image) {
    images.push_back(image);
}

void AnimatedPage::RegisterElement(Text* label) {
    labels.push_back(label);
}

void AnimatedPage::RegisterTintedElement(Image* image) {
    tinted.push_back(image);
}

void AnimatedPage::_getIn() {
    for (Image* image : images) {
        if (image) image->gameObject().SetActive(true);
    }
    for (Image* image : tinted) {
        if (image) image->gameObject().SetActive(true);
    }
    for (Text* label : labels) {
        if (label) label->gameObject().SetActive(true);
    }
}

void AnimatedPage::_Update() {
    if (!animate) return;
    const float opacity = static_cast<float>(realstage) / static_cast<float>(all);
    for (Image* image : images) {
        // Replaces the whole colour, while the lists below change only alpha and keep their tint.
        if (image) image->color = Color{1, 1, 1, opacity};
    }
    for (Image* image : tinted) {
        if (image) image->color.a = opacity;
    }
    for (Text* label : labels) {
        if (label) label->color.a = opacity;
    }
}

void AnimatedPage::_closed() {
    for (Image* image : images) {
        if (image) image->gameObject().SetActive(false);
    }
    for (Image* image : tinted) {
        if (image) image->gameObject().SetActive(false);
    }
    for (Text* label : labels) {
        if (label) label->gameObject().SetActive(false);
    }
}

}  // namespace Tarnivo
