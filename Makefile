# Front door. `make test` sets up the machine, builds every tree and runs
# every suite; `make demo` builds the command-line tool and makes a PNG from
# the bundled samples.
.PHONY: all setup test demo gui screenshot bench fuzz viewer-check clean

all: test

setup:
	./scripts/setup.sh

test:
	./scripts/run-tests

demo:
	./scripts/setup.sh
	cmake --preset native >/dev/null
	cmake --build --preset native --target duoglint
	mkdir -p out
	./build/native/bin/duoglint samples/night.png samples/day.png -o out/demo.png --force
	pngcheck -v out/demo.png | grep -E "chunk|gamma|RGB|OK|ERROR"

# Renders the sample output in headless Chromium and checks it against the
# previews duoglint writes.
viewer-check:
	./scripts/viewer-check

clean:
	rm -rf build out
