# The game as a web page, built with Debian's emscripten (em++): `make web` runs this.
# The page lands in $(OUT), which any static file server can serve as it is.
EMXX ?= em++
HOSTCXX ?= g++
OUT ?= build-web/site
OBJ := build-web/obj-jspi
ASYNCIFY_OBJ := build-web/obj-asyncify
# Debian's em++ runs its JavaScript optimiser under the machine's node, which looks for the
# optimiser's modules in Debian's folder only when told to.
export NODE_PATH := /usr/share/nodejs$(if $(NODE_PATH),:$(NODE_PATH))

# The game and its platform, without the window, its settings file (toml++) and the command
# line's screenshots (libpng); the web backend and the page's main() in their place.
SOURCES := $(filter-out src/app/main.cpp src/app/command_line.cpp src/app/screenshot.cpp \
    src/records/settings.cpp src/records/settings_read.cpp src/app/window_module.cpp src/host/program_module.cpp, \
    $(wildcard src/core/*.cpp src/objects/*.cpp src/status/*.cpp src/sequences/*.cpp \
               src/sprites/*.cpp src/input/*.cpp src/machine/*.cpp src/host/*.cpp \
               src/records/*.cpp src/app/*.cpp src/host/web/*.cpp))
DATA := $(sort $(wildcard data/*.SET data/*.GRH))
# Copied as they are; index.html, the manifest and the service worker are stamped with the
# build they belong to (web/stamp.sh) once everything else is in place.
STATIC := $(addprefix $(OUT)/,page.js scores.js page.css gamepad.js touch.js touch.css \
    video_save.js board_client.js watch.js)
ICONS := $(OUT)/icon-192.png $(OUT)/icon-512.png
STAMPED := $(OUT)/index.html $(OUT)/manifest.webmanifest $(OUT)/sw.js

# The game is built twice; the page loads the one the browser can run. The game's own loops
# sleep wherever the clock is ahead, which the browser's event loop must get back in between:
# - kelvotrane.js: the sleeps suspend the game's stack and resume it where it was (the
#   browser's WebAssembly stack switching, "JSPI"), and C++ exceptions (the game ends and
#   restarts by them) are WebAssembly's own; the game's code runs as compiled.
# - kelvotrane-asyncify.js, for a browser without stack switching: Asyncify rewrites the code
#   so that a sleep unwinds the stack and a wake-up rewinds it, and exceptions go through the
#   page's JavaScript.
ENGINES := $(OUT)/kelvotrane.js $(OUT)/kelvotrane-asyncify.js
OBJECTS := $(SOURCES:%.cpp=$(OBJ)/%.o)
ASYNCIFY_OBJECTS := $(SOURCES:%.cpp=$(ASYNCIFY_OBJ)/%.o)

CXXFLAGS := -std=c++20 -O2 -Isrc -include src/host/web/libcxx_compat.h -Wall -Wextra -Wpedantic -Wshadow \
    $(if $(WERROR),-Werror) \
    -MMD -MP
LDFLAGS := -O2 -sALLOW_MEMORY_GROWTH -sINITIAL_MEMORY=33554432 -sENVIRONMENT=web \
    -sEXPORTED_FUNCTIONS=_main -sEXPORTED_RUNTIME_METHODS=FS,ccall,UTF8ToString \
    $(foreach f,$(DATA),--preload-file $(f)@/data/$(notdir $(f)))
# kv_sleep is the one import that suspends: page.js wraps it, and main, for stack switching.
ASYNCIFY_FLAGS := -sASYNCIFY -sASYNCIFY_IMPORTS=kv_sleep -sASYNCIFY_STACK_SIZE=262144

.PHONY: all
all: $(STAMPED)

$(OUT)/kelvotrane.js: $(OBJECTS) $(DATA) web/web.mk
	@mkdir -p $(OUT)
	$(EMXX) $(OBJECTS) -fwasm-exceptions $(LDFLAGS) -o $@

$(OUT)/kelvotrane-asyncify.js: $(ASYNCIFY_OBJECTS) $(DATA) web/web.mk
	@mkdir -p $(OUT)
	$(EMXX) $(ASYNCIFY_OBJECTS) -fexceptions $(ASYNCIFY_FLAGS) $(LDFLAGS) -o $@

$(OBJ)/%.o: %.cpp web/web.mk
	@mkdir -p $(dir $@)
	$(EMXX) $(CXXFLAGS) -fwasm-exceptions -c $< -o $@

$(ASYNCIFY_OBJ)/%.o: %.cpp web/web.mk
	@mkdir -p $(dir $@)
	$(EMXX) $(CXXFLAGS) -fexceptions -c $< -o $@

$(STATIC): $(OUT)/%: web/%
	@mkdir -p $(OUT)
	cp $< $@

# The page's icons are the ship, drawn by the sprite sheet viewer, built for this machine.
SHEET := build-web/tools/spritesheet
$(SHEET): tools/spritesheet.cpp tools/sprite_art.cpp src/machine/font.cpp web/web.mk
	@mkdir -p $(dir $@)
	$(HOSTCXX) -std=c++20 -O2 -Itools -Isrc $(filter %.cpp,$^) -o $@ \
	    $(shell pkg-config --cflags --libs libpng 2>/dev/null || echo -lpng)
$(OUT)/icon-%.png: $(SHEET) data/VEXSHIP.SET data/VEXSHIP.GRH
	@mkdir -p $(OUT)
	$(SHEET) --icon $* data $@

$(STAMPED) &: $(ENGINES) $(STATIC) $(ICONS) web/index.html web/manifest.webmanifest \
              web/sw.js web/stamp.sh
	sh web/stamp.sh $(OUT)

-include $(OBJECTS:.o=.d) $(ASYNCIFY_OBJECTS:.o=.d)
