#include "keldra/model/activity.h"

std::string Activity::GetPath() const {
    const Activity* parent = GetParent(ParentDirect);
    return (parent ? parent->GetPath() + "/" : std::string()) + std::to_string(AutoId);
}
