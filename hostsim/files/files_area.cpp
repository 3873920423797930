#include "hostsim/files/files_area.h"

#include "hostsim/core/instance.h"

namespace hostsim {

FilesArea::FilesArea(Instance& owner) : owner_(owner) {}
FilesArea::~FilesArea() = default;
void FilesArea::Install() {}

}  // namespace hostsim
