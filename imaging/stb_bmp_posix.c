/* stb_image, built with its BMP decoder only: every other format has a
   dedicated library, and less parser code means less attack surface. */
#define STBI_ONLY_BMP
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
