/* The BMP fixtures are written with stb's encoder, which is independent of
   the decoder under test. */
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
