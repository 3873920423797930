#include "hostsim/media/media_area.h"

#include "hostsim/core/instance.h"

namespace hostsim {

MediaArea::MediaArea(Instance& owner) : owner_(owner) {}
MediaArea::~MediaArea() = default;
void MediaArea::Install(vk::UtilCallbacks&) {}

}  // namespace hostsim
