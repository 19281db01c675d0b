# Front door. `make test` sets up the machine, builds every tree and runs
# every suite; `make demo` builds the command-line tool and makes a PNG from
# the bundled samples.
.PHONY: all setup test demo gui screenshot bench fuzz viewer-check clean

all: test

setup:
	./scripts/setup.sh

test:
	./scripts/run-tests

clean:
	rm -rf build out
