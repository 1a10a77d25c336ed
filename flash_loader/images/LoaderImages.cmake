# The twelve loader images that DM4 sends to the chip's boot ROM, built into dm4core.
# The files in this folder are stand-ins of the right sizes (the simulated chip accepts any
# image); MX7_TARGET_IMAGE_DIR names a folder with the real images of the same names.
include(${PROJECT_SOURCE_DIR}/cmake/EmbedBinary.cmake)

set(MX7_TARGET_IMAGE_DIR "${CMAKE_CURRENT_LIST_DIR}" CACHE PATH
    "Folder holding the flash loader's loader images (*.bin)")

# symbol|file|size
set(MX7_LOADER_IMAGES
  "Sc14428Loader|SC14428_LOADER.bin|2912"
  "Sc1443xLoader|SC1443X_LOADER.bin|2916"
  "Sc14480Loader|SC14480_LOADER.bin|2940"
  "Sc14450ExtFlashLoader|SC14450_EXT_FLASH_LOADER.bin|3236"
  "Sc14441Preloader10M368|SC14441_PRELOADER_10M368.bin|558"
  "Sc14441Preloader20M736|SC14441_PRELOADER_20M736.bin|562"
  "Sc14441QspiLoader|SC14441_QSPI_LOADER.bin|5394"
  "Sc14452SpiLoader|SC14452_SPI_LOADER.bin|4828"
  "Sc14450SpiLoader|SC14450_SPI_LOADER.bin|4888"
  "Sc14452ExtFlashLoader|SC14452_EXT_FLASH_LOADER.bin|3376"
  "Sc14111Loader10M368|SC14111_LOADER_10M368.bin|5606"
  "Sc14111Loader20M736|SC14111_LOADER_20M736.bin|5610")

foreach(entry IN LISTS MX7_LOADER_IMAGES)
  string(REPLACE "|" ";" image "${entry}")
  list(GET image 0 symbol)
  list(GET image 1 file)
  list(GET image 2 size)
  mx7_embed_binary(TARGET dm4core SYMBOL ${symbol}
                   FILE "${MX7_TARGET_IMAGE_DIR}/${file}" SIZE ${size})
endforeach()
