#pragma once
// Every updater step answers a value or the text of an error.

#include "common/result.hpp"

namespace nappity::update {

template <typename T>
using Expected = nappity::Result<T>;

using Done = nappity::Unit;
using Step = Expected<Done>;

inline Step ok() { return Step::ok(Done{}); }

}  // namespace nappity::update
