# The game as a web page, built with Debian's emscripten (em++): `make web` runs this.
# The page lands in $(OUT), which any static file server can serve as it is.
EMXX ?= em++
HOSTCXX ?= g++
OUT ?= build-web/site
OBJ := build-web/obj
# Debian's em++ runs its JavaScript optimiser under the machine's node, which looks for the
# optimiser's modules in Debian's folder only when told to.
export NODE_PATH := /usr/share/nodejs$(if $(NODE_PATH),:$(NODE_PATH))

# The game and its platform, without the window, its settings file (toml++) and the command
# line's screenshots (libpng); the web backend and the page's main() in their place.
SOURCES := $(filter-out src/app/main.cpp src/app/command_line.cpp src/app/screenshot.cpp \
    src/app/settings.cpp, \
    $(wildcard src/core/*.cpp src/objects/*.cpp src/status/*.cpp src/sequences/*.cpp \
               src/sprites/*.cpp src/platform/*.cpp src/app/*.cpp src/platform/web/*.cpp))
OBJECTS := $(SOURCES:%.cpp=$(OBJ)/%.o)
DATA := $(sort $(wildcard data/*.SET data/*.GRH))
# Copied as they are; index.html, the manifest and the service worker are stamped with the
# build they belong to (web/stamp.sh) once everything else is in place.
STATIC := $(addprefix $(OUT)/,page.js scores.js page.css gamepad.js touch.js touch.css \
    video_save.js)
ICONS := $(OUT)/icon-192.png $(OUT)/icon-512.png
STAMPED := $(OUT)/index.html $(OUT)/manifest.webmanifest $(OUT)/sw.js

CXXFLAGS := -std=c++20 -O2 -fexceptions -Isrc -include src/platform/web/libcxx_compat.h -Wall -Wextra -Wpedantic -Wshadow \
    $(if $(WERROR),-Werror) \
    -MMD -MP
# Asyncify lets the game's own loops yield to the browser wherever the clock is ahead; the
# game ends and restarts by exceptions, which it needs on.
LDFLAGS := -O2 -fexceptions -sASYNCIFY -sASYNCIFY_IMPORTS=kv_sleep -sASYNCIFY_STACK_SIZE=262144 -sALLOW_MEMORY_GROWTH \
    -sINITIAL_MEMORY=33554432 -sENVIRONMENT=web -sEXPORTED_FUNCTIONS=_main \
    -sEXPORTED_RUNTIME_METHODS=FS,ccall,UTF8ToString \
    $(foreach f,$(DATA),--preload-file $(f)@/data/$(notdir $(f)))

.PHONY: all
all: $(STAMPED)

$(OUT)/kelvotrane.js: $(OBJECTS) $(DATA) web/web.mk
	@mkdir -p $(OUT)
	$(EMXX) $(OBJECTS) $(LDFLAGS) -o $@

$(OBJ)/%.o: %.cpp web/web.mk
	@mkdir -p $(dir $@)
	$(EMXX) $(CXXFLAGS) -c $< -o $@

$(STATIC): $(OUT)/%: web/%
	@mkdir -p $(OUT)
	cp $< $@

# The page's icons are the ship, drawn by the sprite sheet viewer, built for this machine.
SHEET := build-web/tools/spritesheet
$(SHEET): tools/spritesheet.cpp tools/sprite_art.cpp src/platform/font.cpp web/web.mk
	@mkdir -p $(dir $@)
	$(HOSTCXX) -std=c++20 -O2 -Itools -Isrc $(filter %.cpp,$^) -o $@ \
	    $(shell pkg-config --cflags --libs libpng 2>/dev/null || echo -lpng)
$(OUT)/icon-%.png: $(SHEET) data/VEXSHIP.SET data/VEXSHIP.GRH
	@mkdir -p $(OUT)
	$(SHEET) --icon $* data $@

$(STAMPED) &: $(OUT)/kelvotrane.js $(STATIC) $(ICONS) web/index.html web/manifest.webmanifest \
              web/sw.js web/stamp.sh
	sh web/stamp.sh $(OUT)

-include $(OBJECTS:.o=.d)
