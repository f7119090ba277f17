# A few names over the presets in CMakePresets.json. Each target first installs the packages that it lacks.
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
SECONDS ?= 60

build = cmake --preset $(1) >/dev/null && cmake --build --preset $(1) -j $(JOBS)
check = $(call build,$(1)) && ctest --preset $(1) -j $(JOBS)

.PHONY: all demo test sanitize bench fuzz lint install clean packages

all: packages
	$(call build,release)

demo: packages
	$(call build,release) --target demo

test: packages
	$(call check,release)

sanitize: packages
	$(call check,asan)
	$(call check,tsan)

bench: packages
	$(call build,release) --target bench

fuzz:
	@tools/install_packages.sh build fuzz
	$(call build,fuzz)
	tests/fuzz/run.sh build/fuzz $(SECONDS) $(TARGETS)

lint:
	@tools/install_packages.sh build lint
	find bench examples include src tests tools -name '*.h' -o -name '*.c' -o -name '*.cpp' | xargs clang-format-19 --dry-run -Werror
	$(call build,lint)
	run-clang-tidy-19 -p build/lint -j $(JOBS) -quiet '^$(CURDIR)/(src|tools|examples)/'

install: all
	cmake --install build/release --prefix $(PREFIX)

clean:
	rm -rf build

packages:
	@tools/install_packages.sh build
