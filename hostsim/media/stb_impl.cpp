// The one translation unit that holds stb's image reader, writer and resizer.
// The host caps dimensions itself too; this cap keeps stb from allocating for
// anything larger even on paths the host does not check first.
#define STBI_MAX_DIMENSIONS 16384
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include "stb/stb_image.h"
#include "stb/stb_image_resize.h"
#include "stb/stb_image_write.h"
