# Set-up commands: `make run` and `make test` (see README.md).
BUILD     ?= build
ASAN_BUILD ?= build-asan
JOBS      ?= $(shell nproc)
# Tests wait on child processes, servers and timers as much as they compute:
# one more than the cores keeps the cores busy (215 s against 230 s on 2
# cores). Not under the sanitizers: their tests compute and take memory
# enough to fill the cores (633 s against 562 s).
TEST_JOBS ?= $(shell echo $$(($$(nproc) + 1)))

.PHONY: deps configure build build-release run test test-sanitize test-tsan bench install install-files package package-check screenshot clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The build packagers make (-O3, no debug information) of what they ship:
# the programs and the example hook; building is the check.
RELEASE_BUILD ?= build-release
build-release: deps
	@cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(RELEASE_BUILD) -j $(JOBS) --target vidmorph vidmorph-cli vidmorph-worker vidmorph_box_hook

# With a display: the desktop app. Without: a sample conversion on the command line.
run: build
	@if [ -n "$${DISPLAY:-}$${WAYLAND_DISPLAY:-}" ]; then $(BUILD)/src/app/vidmorph; \
	 else BUILD=$(BUILD) scripts/run-headless; fi

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(TEST_JOBS)

# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer.
# use_tls=0: GCC 12's leak checker crashes ("Tracer caught signal 11") when it
# scans the thread-local storage of a process that has loaded many modules
# (Qt's and GStreamer's plugins); without that scan, what a library keeps
# only in thread-local storage is suppressed by name (tests/lsan.supp).
test-sanitize: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVIDMORPH_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:use_tls=0 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The component's threading under ThreadSanitizer.
TSAN_BUILD ?= build-tsan
test-tsan: deps
	@cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-fsanitize=thread \
	  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target component_tests
	@TSAN_OPTIONS=halt_on_error=1 $(TSAN_BUILD)/tests/component_tests \
	  --gtest_filter='Vexcoder.*-Vexcoder.CodecThreads*'

# The desktop app, the worker program both front ends convert in (beside
# the app), its help, the format catalogue's data files, menu entry and icon
# (PREFIX=/usr/local, DESTDIR for staging).
PREFIX ?= /usr/local
install: build install-files
	-update-desktop-database -q $(DESTDIR)$(PREFIX)/share/applications 2>/dev/null
	-gtk-update-icon-cache -q -t $(DESTDIR)$(PREFIX)/share/icons/hicolor 2>/dev/null

# The files of an install from the build in $(BUILD), built already (the
# package takes them from the release build).
install-files:
	install -Dm755 $(BUILD)/src/app/vidmorph $(DESTDIR)$(PREFIX)/lib/vidmorph/vidmorph
	install -Dm644 share/help.html $(DESTDIR)$(PREFIX)/lib/vidmorph/help.html
	install -Dm755 $(BUILD)/src/worker/vidmorph-worker $(DESTDIR)$(PREFIX)/lib/vidmorph/vidmorph-worker
	install -Dm755 $(BUILD)/src/cli/vidmorph-cli $(DESTDIR)$(PREFIX)/bin/vidmorph-cli
	install -d $(DESTDIR)$(PREFIX)/bin
	ln -sf ../lib/vidmorph/vidmorph $(DESTDIR)$(PREFIX)/bin/vidmorph
	install -d $(DESTDIR)$(PREFIX)/share/vidmorph/formats $(DESTDIR)$(PREFIX)/share/vidmorph/devices
	install -m644 share/vidmorph/README $(DESTDIR)$(PREFIX)/share/vidmorph/README
	install -m644 share/vidmorph/formats/* $(DESTDIR)$(PREFIX)/share/vidmorph/formats/
	install -m644 share/vidmorph/devices/* $(DESTDIR)$(PREFIX)/share/vidmorph/devices/
	install -Dm644 share/vidmorph.desktop $(DESTDIR)$(PREFIX)/share/applications/vidmorph.desktop
	install -Dm644 share/vidmorph.svg $(DESTDIR)$(PREFIX)/share/icons/hicolor/scalable/apps/vidmorph.svg
	install -Dm644 share/metainfo/com.zentrovo.vidmorph.metainfo.xml \
	  $(DESTDIR)$(PREFIX)/share/metainfo/com.zentrovo.vidmorph.metainfo.xml
	install -Dm644 share/bash-completion/vidmorph-cli $(DESTDIR)$(PREFIX)/share/bash-completion/completions/vidmorph-cli
	install -Dm644 src/engine/frame_hook_api.h $(DESTDIR)$(PREFIX)/include/vidmorph/frame_hook_api.h
	install -Dm644 hooks/box/box_hook.c $(DESTDIR)$(PREFIX)/share/doc/vidmorph/examples/box_hook.c
	install -Dm644 $(BUILD)/hooks/libvidmorph_box_hook.so $(DESTDIR)$(PREFIX)/lib/vidmorph/hooks/libvidmorph_box_hook.so

# The Debian package from the release build: $(RELEASE_BUILD)/vidmorph_*.deb,
# its dependencies read off the linked libraries (scripts/make-package).
package: build-release
	@BUILD=$(RELEASE_BUILD) scripts/make-package

# CI's check of the packaging: the package made from the tested build
# (stripped as a release's), linted, installed, used and removed
# (scripts/check-package), without a release build of its own.
package-check: build
	@BUILD=$(BUILD) scripts/make-package
	@scripts/check-package $$(ls -t $(BUILD)/vidmorph_*.deb | head -1)

# Pictures of the main window under Xvfb: docs/main-window.png,
# docs/batch-in-progress.png (a batch at work, Convert clicked with the mouse)
# and docs/format-list.png (the format list dropped down, presets at its end).
screenshot: build
	@scripts/screenshot-main-window
	@scripts/screenshot-main-window --converting
	@scripts/screenshot-main-window --format-list
	@scripts/screenshot-main-window --rows

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(RELEASE_BUILD)

# Engine vs. a minimal reference conversion: wall time, fps, peak memory;
# then a batch of short clips at one and at the default files at once, and
# in worker processes against in process; a worker's start-up time; and
# the peak memory of a conversion by row and picture size.
.PHONY: bench
bench: build
	@$(BUILD)/bench/vidmorph-bench
	@bench/batch-throughput $(BUILD)
	@$(BUILD)/bench/vidmorph-worker-startup
	@bench/memory-need $(BUILD)
