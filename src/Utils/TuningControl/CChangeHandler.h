// The receiver of every edit made in the tuning editor, told before any link. Implemented by
// the application; TuningControl holds it without owning it and never deletes it.
#pragma once

#include <string>

namespace TuningControl {

class CChangeHandler
{
public:
    virtual void OnChange(const std::string& path, float value) = 0;

protected:
    ~CChangeHandler() = default;
};

} // namespace TuningControl
