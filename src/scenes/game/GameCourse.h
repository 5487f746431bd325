// The Game scene's course, as its file lays it out: sections with their start and finish markers,
// the road, the menu's podium at the start, the diamonds, checkpoints, zones, decorations and the
// finish's effects. Each item gets the behaviour that makes it what it is; nothing here reaches the
// run, the trainer or the user interface: the scene's wiring connects the items that act on them.
#pragma once

#include <string>
#include <vector>

#include "platform/scene/Engine.h"
#include "scenes/course/CourseFile.h"

namespace Tarnivo {

class Biom;
class CoinPlacer;
class EnterBiom;
class Fricon;
class GameOver;
class GetPlayerPosition;
class ShowReplay;
class ViberOff;
class ViberOn;

// What the course made that the rest of the scene refers to.
struct GameCourse {
    std::vector<Biom*> sections;        // in the file's order; runs start on the first
    GameObject* menuterrain = nullptr;  // the podium under the rider in the menu
    GameObject* diamonds = nullptr;     // the group holding every diamond
    std::vector<GameObject*> dimond;    // every diamond, the coin spawners' templates included
    GameObject* partObject = nullptr;   // the burst over the finish
    GameObject* audioDimond = nullptr;  // the pick-up sound
    GameObject* endObject = nullptr;    // the end marker; every course has one
    // Items whose behaviours act on the run, the trainer or a button, in the file's order.
    std::vector<GetPlayerPosition*> checkpoints;
    std::vector<GameOver*> finishes;
    std::vector<ViberOn*> vibrationOn;
    std::vector<ViberOff*> vibrationOff;
    std::vector<Fricon*> frictionZones;
    std::vector<ShowReplay*> replayReveals;
    std::vector<EnterBiom*> sectionEntries;  // the sections' entry triggers
    std::vector<CoinPlacer*> coinSpawners;
};

// Builds `course` into `s`. Throws std::runtime_error, naming `path`, when the course has no "end"
// item.
GameCourse BuildGameCourse(Scene& s, const CourseSpec& course, const std::string& path);

}  // namespace Tarnivo
