"""Builds the extension plurimet._plurimet from the engine's sources with
pybind11's helpers (the CMake build, -DPLURIMET_PYTHON=ON, builds the same
from the same files). Every source of engine/ but the program's main is
compiled into the module, with the engine's flags."""
import glob
import os

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

ParallelCompile("PLURIMET_BUILD_JOBS", default=0).install()

root = os.path.dirname(os.path.abspath(__file__))
os.chdir(root)
os.makedirs("build-pip", exist_ok=True)
engine = sorted(p for p in glob.glob("engine/**/*.cc", recursive=True) if os.path.basename(p) != "main.cc")

setup(
    packages=["plurimet"],
    package_dir={"": "python"},
    ext_modules=[
        Pybind11Extension(
            "plurimet._plurimet",
            ["python/plurimet_module.cc"] + engine,
            include_dirs=[root],
            cxx_std=20,
            # No contraction of a * b + c outside the engine's chosen kernels,
            # as in the CMake build: the same roundings, the same results.
            extra_compile_args=["-ffp-contract=off", "-O2"],
            extra_link_args=["-pthread"],
        )
    ],
    cmdclass={"build_ext": build_ext},
    # Beside, not inside, the CMake build directory (build/).
    options={"build": {"build_base": "build-pip"}, "egg_info": {"egg_base": "build-pip"}},
    zip_safe=False,
)
