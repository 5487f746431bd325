// How an object looks: a primitive mesh with a material colour, and the camera that views a scene.
// Plain data that behaviours may change (a status sphere's colour); the render layer draws it in a
// window and ignores it headless.
#pragma once

#include "platform/math/Color.h"
#include "platform/scene/Component.h"

namespace Tarnivo {

enum class MeshShape { Box, Sphere, Cylinder, Capsule, Plane, Diamond };

// How a material's surface is shaded beyond its colour: a road gets edge lines along its length
// (its object's local x is across, z along, the top face at local y = 0.5), water an animated
// ripple, a shadow is a soft disc fading out from the middle of a plane (see-through with the
// colour's alpha at its centre).
enum class Surface { Plain, Road, Water, Shadow };

struct Material {
    Color color = Color::white();
    Surface surface = Surface::Plain;
};

// A unit primitive scaled by the object's transform (a unit box is 1 x 1 x 1 around its centre).
class MeshRenderer : public Cloneable<MeshRenderer> {
  public:
    MeshShape shape = MeshShape::Box;
    Material material;
    bool visible = true;
};

// The scene's view: the active camera object with this component is the one drawn from.
class Camera : public Cloneable<Camera> {
  public:
    float fieldOfView = 60.0f;  // vertical, degrees
    float nearClip = 0.1f, farClip = 800.0f;
    Color background{0.55f, 0.75f, 0.95f, 1.0f};  // the sky at the horizon, and the fog
    Color zenith{0.2f, 0.42f, 0.82f, 1.0f};       // the sky straight up
    float fogStart = 150.0f, fogEnd = 600.0f;
};

}  // namespace Tarnivo
