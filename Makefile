# A few names over the presets in CMakePresets.json. Each target first installs the packages that it lacks.
JOBS ?= $(shell nproc)

build = cmake --preset $(1) >/dev/null && cmake --build --preset $(1) -j $(JOBS)
check = $(call build,$(1)) && ctest --preset $(1) -j $(JOBS)

.PHONY: all test sanitize bench clean packages

all: packages
	$(call build,release)

test: packages
	$(call check,release)

sanitize: packages
	$(call check,asan)
	$(call check,tsan)

bench: packages
	$(call build,release) --target bench

clean:
	rm -rf build

packages:
	@tools/install_packages.sh build
