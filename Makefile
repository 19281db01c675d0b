# Front door. `make test` sets up the machine, builds every tree and runs
# every suite; `make demo` builds the command-line tool and makes a PNG from
# the bundled samples; `make dist` makes the release.
.PHONY: all setup test demo dist web reproducible bmp-suite gui screenshot bench bench-scale bench-engines bench-candidates bench-quality fuzz viewer-check viewer-table clean

all: test

# Packages, then the libraries Debian builds for Linux only, built from its
# source packages for the Windows and 32-bit trees.
setup:
	./scripts/setup.sh
	./scripts/build-deps

test:
	./scripts/run-tests

# Only what the command-line tool needs: no test, Windows or browser packages.
demo:
	./scripts/setup.sh --cli
	cmake --preset native -DDUOGLINT_TESTS=OFF -DDUOGLINT_BENCH=OFF >/dev/null
	cmake --build --preset native --target duoglint
	mkdir -p out
	./build/native/bin/duoglint samples/night.png samples/day.png -o out/demo.png --force
	pngcheck -v out/demo.png | grep -E "chunk|gamma|RGB|OK|ERROR"

# The release in dist/: both Windows zips, the .deb, the source archive and
# SHA256SUMS, the same bytes on every run of the same commit.
dist: setup
	./scripts/dist

# The release made twice with nothing shared but the commit (two clones in
# different folders, the dependencies built again into another cache): the
# same SHA-256 for every artifact, or a failure. About twenty minutes.
reproducible: setup
	./scripts/reproducible

# BMP Suite's good and questionable files through every command-line tool
# built, against the references Firefox's tests keep beside its copy (fetched
# once from Debian's firefox-esr source package, 700 MB).
bmp-suite:
	./scripts/bmp-suite

# The web page in build/web: open build/web/index.html, or serve the folder
# from any static server.
web:
	./scripts/setup.sh
	./scripts/make-web

# Duoglint.exe under Wine with samples/night.png and samples/day.png preset:
# `gui` on your display, `screenshot` on Xvfb into out/screenshot.png. DPI=144
# shows it as on a 150 % display.
gui:
	./scripts/run-gui $(if $(DPI),--dpi $(DPI))

screenshot:
	./scripts/run-gui --screenshot out/screenshot$(if $(DPI),-$(DPI)dpi).png $(if $(DPI),--dpi $(DPI))

# Benchmarks (figures, not tests): composition, the PNG writer, duoglint
# end to end against a straightforward Python script and against its own
# Windows build under Wine, --max-bytes on a pair of real photographs
# against zopflipng (the photographs are fetched into build/ once), and the
# web page in headless Chromium against the native tool.
bench: setup
	cmake --preset native >/dev/null
	cmake --build --preset native -j2 --target composition_bench png_writer_bench duoglint
	cmake --preset win64 >/dev/null
	cmake --build --preset win64 -j2 --target duoglint
	WINEPREFIX=$(CURDIR)/build/wineprefix ./scripts/wine-prefix
	./build/native/bin/composition_bench --benchmark_out=build/native/composition.json --benchmark_out_format=json
	/usr/bin/python3 bench/composition_ratios.py build/native/composition.json
	./build/native/bin/png_writer_bench
	/usr/bin/python3 bench/end_to_end.py --runs 3 --windows build/win64/bin/cli/duoglint.exe --max-bytes 8M
	/usr/bin/python3 bench/photo_budget.py
	./scripts/make-web
	./scripts/web-check --install
	/usr/bin/python3 bench/web_page.py

# A 12000 x 9000 pair (a 24000 x 18000 output, 1.7 GB raw): peak memory.
bench-scale:
	./scripts/setup.sh
	cmake --preset native >/dev/null
	cmake --build --preset native -j2 --target duoglint
	/usr/bin/python3 bench/end_to_end.py --size 12000x9000 --runs 1 --skip-script

# The PNG writer with each deflate engine and level on two threads, natively
# and as both Windows programs under Wine (figures, not tests).
bench-engines: setup
	for tree in native win64 win32; do \
	    cmake --preset $$tree >/dev/null && cmake --build --preset $$tree -j2 --target png_engine_timing >/dev/null || exit 1; \
	done
	WINEPREFIX=$(CURDIR)/build/wineprefix ./scripts/wine-prefix
	@echo "== Linux"; ./build/native/bin/png_engine_timing
	@echo "== win64 under Wine"; ./scripts/wine-run build/win64/bin/png_engine_timing.exe
	@# Machines without 32-bit support cannot start it; the rest still counts.
	-@echo "== win32 under Wine"; ./scripts/wine-run build/win32/bin/png_engine_timing.exe

# Every row-filter rule and deflate engine considered for Best compression,
# on the photograph pair's --max-bytes 4MB output (figures, not tests).
bench-candidates: setup
	cmake --preset native >/dev/null
	cmake --build --preset native -j2 --target png_candidates duoglint
	/usr/bin/python3 bench/photo_budget.py --output build/bench-photos/budget.png
	./build/native/bin/png_candidates build/bench-photos/budget.png --zopfli

# How good the illusion is on real pairs of Debian's wallpapers (fetched into
# build/ once): the score for the defaults, --dither, --auto and both, pair
# by pair; --dither's and --auto's time (figures, not tests).
bench-quality: setup
	cmake --preset native >/dev/null
	cmake --build --preset native -j2 --target duoglint illusion_bench
	/usr/bin/python3 bench/quality.py
	./build/native/bin/illusion_bench

# Every fuzz target for FUZZ_SECONDS each (default 60).
FUZZ_SECONDS ?= 60
fuzz:
	./scripts/setup.sh
	./scripts/run-fuzz $(FUZZ_SECONDS)

# Renders the sample output in headless Chromium and checks it against the
# previews duoglint writes.
viewer-check:
	./scripts/viewer-check

# Which picture each browser and thumbnailer shows, measured: rewrites the
# table in README.md.
viewer-table:
	./scripts/viewer-table

clean:
	rm -rf build out dist
