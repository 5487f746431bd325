// The Game scene's layout: the rider, the riding and menu cameras, and the user interface's
// pages (the main menu, the run's view, the game-over page) with their buttons, labels and
// pictures, each object named after the field that references it. Objects only: no behaviour is
// attached and no button does anything yet; the scene's wiring does both.
#pragma once

#include <vector>

#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"
#include "scenes/course/CourseFile.h"

namespace Tarnivo {

// What the layout made that the wiring refers to.
struct GameLayout {
    // The rider and the views.
    GameObject* player = nullptr;      // tagged "Player"; frozen (kinematic) until a run starts
    GameObject* gameCamera = nullptr;  // the riding camera's level frame; its lens is a child
    GameObject* menuCamera = nullptr;
    // The menu view: the main menu and the trainer's status.
    GameObject* menu_m = nullptr;
    Image* logo = nullptr;
    Image* bike = nullptr;
    Text* menuText = nullptr;
    GameObject* connect = nullptr;
    GameObject* connectStrap = nullptr;  // on the web radio only: the strap's chooser
    GameObject* disconnect = nullptr;
    GameObject* play = nullptr;
    GameObject* menuSub = nullptr;
    Text* recordsText = nullptr;
    Text* speedText = nullptr;
    GameObject* courseButton = nullptr;
    Text* courseLabel = nullptr;
    Text* courseProblem = nullptr;
    GameObject* ridesButton = nullptr;    // opens the list of recorded rides
    GameObject* workoutButton = nullptr;  // beside Course: picks a workout
    Text* workoutMenuLabel = nullptr;     // the workout in use
    Text* workoutProblem = nullptr;       // why a picked workout was refused
    // The run's view: distance, coins, heart rate, steering buttons, in-game replay and end.
    GameObject* game_m = nullptr;
    Text* scoreLabel = nullptr;
    Text* speedKmh = nullptr;  // the rider's speed
    Text* coinsLabel = nullptr;
    Image* diamondIcon = nullptr;
    std::vector<Image*> heart;  // the heart icon's pieces, red, under the coins
    Text* heartRate = nullptr;  // the bpm beside the heart, "--" without a strap
    GameObject* left = nullptr;
    GameObject* right = nullptr;
    GameObject* replayInGame = nullptr;
    GameObject* endButton = nullptr;
    Text* sectionCaption = nullptr;      // the name of the section entered, for a few seconds
    Text* rideNotice = nullptr;          // on the menu view: why the last ride was not saved
    Text* frictionLevel = nullptr;       // "Level 4": the trainer's friction level
    GameObject* workoutPanel = nullptr;  // holds the two below
    Text* workoutStep = nullptr;         // the workout's step and its time left
    Text* workoutNext = nullptr;         // the step after it
    GameObject* pausedImage = nullptr;   // "Paused" and the key that resumes, while paused
    // The game-over page and pictures, part of the menu view.
    GameObject* gameOverImage = nullptr;
    GameObject* finishImage = nullptr;
    Image* gameoverlogo = nullptr;
    Text* meters = nullptr;
    Text* bestmeters = nullptr;
    Image* coin_im = nullptr;
    Text* coins_over = nullptr;
    GameObject* back = nullptr;
    GameObject* replay = nullptr;
    // Whether the trainer vibrates: one of the two is shown.
    GameObject* playBridge = nullptr;
    GameObject* playGameA = nullptr;
};

// Lays out the rider, the cameras and the pages in `s`, the rider and the menu camera at the
// course's start.
GameLayout BuildGameLayout(Scene& s, const CourseSpec& course);

}  // namespace Tarnivo
