// The component model of the form framework: objects, components with an
// owner, notify events.
//
// A component is owned by another component (or by nobody). The owner
// destroys the components it owns when it is destroyed, newest first. A
// component that refers to another one asks it for a removal notice
// (FreeNotification) and is told through Notification(other, opRemove) just
// before the other one goes, so that it can forget its pointer.
//
// Library: vxo_vcl (needs VELMORA_WITH_GUI).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

class TObject {
 public:
  virtual ~TObject() = default;
};

// An event handler that receives its sender. Handlers are plain callables;
// an empty one means "no handler". A handler may replace or clear the event
// it is called from (the framework calls a copy).
using TNotifyEvent = std::function<void(TObject* Sender)>;

enum TOperation { opInsert, opRemove };

class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* AOwner);
  // Sends removal notices, destroys the owned components (newest first) and
  // leaves the owner's list.
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return FOwner; }
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int index) const { return FComponents.at(static_cast<size_t>(index)); }

  // A free integer for the program's use (the flash mode of a timer, say).
  int Tag = 0;
  // The component's name, for the program's use.
  std::string Name;

  // Destroys the owned components now, newest first.
  void DestroyComponents();

  // Asks `AComponent` to call this->Notification(AComponent, opRemove) when
  // it is destroyed. Works both ways; asking twice is harmless.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  // Called for owned components being inserted and removed, and for every
  // component this one asked for removal notices. Overrides call the
  // inherited version first.
  virtual void Notification(TComponent* AComponent, TOperation Operation);

  // Runs once the most-derived constructor has finished; forms run their
  // OnCreate here. Make components with `new` and call this, or use
  // CreateComponent below, which does both.
  virtual void AfterConstruction() {}

 private:
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);

  TComponent* FOwner = nullptr;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
  bool FDestroying = false;
};

// Constructs a component, then runs its AfterConstruction (a form's OnCreate
// runs there, after the constructor has finished). An exception from either
// deletes the component and passes on.
template <class T, class... Args>
T* CreateComponent(Args&&... args) {
  T* component = new T(std::forward<Args>(args)...);
  try {
    component->AfterConstruction();
  } catch (...) {
    delete component;
    throw;
  }
  return component;
}
