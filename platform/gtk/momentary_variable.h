#pragma once
// An environment variable set for as long as a scope lasts, unless the user already set it (then it is left as
// it is). Only where no other thread of the program reads the environment: the UI thread while the program
// starts up.
namespace platform::gtk {

class MomentaryVariable {
 public:
  MomentaryVariable(const char* name, const char* value);
  ~MomentaryVariable();
  MomentaryVariable(const MomentaryVariable&) = delete;
  MomentaryVariable& operator=(const MomentaryVariable&) = delete;

  // Whether this scope set it.
  bool set() const { return set_; }

 private:
  const char* name_;
  bool set_ = false;
};

}  // namespace platform::gtk
