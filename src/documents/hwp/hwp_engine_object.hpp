// The word processor's automation object on this platform: the catalogue of calls the document jobs
// make ("Open", "SaveAs", "HAction" with its actions, "PutFieldText", ...) carried out by one HWP engine.
// Creating the object starts its engine; "Quit" ends it.
#pragma once

#include <memory>
#include <string_view>

#include "platform/automation.hpp"

namespace mv::hwp {

// The object for "HWPFrame.HwpObject", "Hwp.HwpObject" or "HWPFrame.HwpObject.1"; an error for any other
// id or when the engine cannot start.
Result<std::shared_ptr<platform::AutomationObject>> createEngineObject(std::string_view progId);

}  // namespace mv::hwp
