#pragma once

namespace tavik {

// The one source of random draws. Draw(n) is uniform over 0..n-1, and 0 for
// n <= 0 without consulting the generator. The order of draws is part of the
// program's behaviour: tests pin it with a scripted generator.
class Random {
 public:
  virtual ~Random() = default;
  int Draw(int n) { return n <= 0 ? 0 : DrawBelow(n); }

 protected:
  // Called only with n >= 1; returns a value in 0..n-1.
  virtual int DrawBelow(int n) = 0;
};

}  // namespace tavik
