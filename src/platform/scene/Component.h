// Component: a piece of data or behaviour attached to a scene object. Every component can copy
// itself, so an object copied from a template carries its components with their field values.
#pragma once

#include <memory>
#include <string>

namespace Tarnivo {

class GameObject;
class Transform;

class Component {
  public:
    virtual ~Component() = default;

    // The object this component is attached to (valid for the component's whole life).
    GameObject& gameObject() const { return *owner_; }
    Transform& transform() const;

    // A copy with the same field values, not yet attached to any object.
    virtual std::unique_ptr<Component> Clone() const = 0;

  protected:
    Component() = default;
    // A copy belongs to no object until it is attached.
    Component(const Component&) {}
    Component& operator=(const Component&) { return *this; }
    // Runs once the component is attached to its object (gameObject() valid from here on), also
    // for a copy attached to a copied object; before a behaviour's creation steps.
    virtual void OnAttached() {}

  private:
    friend class GameObject;
    GameObject* owner_ = nullptr;
};

// Gives a component its Clone by copy construction: `class Text : public Cloneable<Text> {...}`.
template <class Derived, class Base = Component>
class Cloneable : public Base {
  public:
    using Base::Base;
    std::unique_ptr<Component> Clone() const override {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }
};

}  // namespace Tarnivo
