// The one translation unit that holds stb's image reader, writer and resizer.
// The host caps dimensions itself too; this cap keeps stb from allocating for
// anything larger even on paths the host does not check first. Radiance HDR,
// PNM and PSD are compiled out: the host never hands them to stb (HDR is
// refused, PNM and PSD have readers of their own), so stb's loaders for them
// cannot be reached.
#define STBI_MAX_DIMENSIONS 16384
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#define STBI_NO_PNM
#define STBI_NO_PSD
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include "stb/stb_image.h"
#include "stb/stb_image_resize.h"
#include "stb/stb_image_write.h"
