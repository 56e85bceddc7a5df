"""pip install . : the Python module talmir, built by the project's CMake build.

The extension talmir._core is the CMake target talmir_python (CMakeLists.txt), configured
with TALMIR_PYTHON_ONLY (the core and the module, nothing else) for the interpreter that runs
this file; the package's Python files come from python/talmir. Needs cmake, a C++17
compiler and pybind11's CMake files (Debian: python3-pybind11), numpy and scipy; nothing is
fetched from a package index:

    python3 -m venv --system-site-packages ~/venvs/talmir    # sees Debian's numpy, scipy
    ~/venvs/talmir/bin/pip install --no-build-isolation .
"""

import os
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))


def version():
    with open(os.path.join(HERE, "python", "talmir", "__init__.py")) as f:
        for line in f:
            if line.startswith("__version__"):
                return line.split('"')[1]
    raise RuntimeError("no __version__ in python/talmir/__init__.py")


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        os.makedirs(build, exist_ok=True)
        subprocess.check_call([
            "cmake", "-S", HERE, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
            "-DTALMIR_PYTHON_ONLY=ON", "-DTALMIR_PYTHON_EXECUTABLE=" + sys.executable])
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 1))
        subprocess.check_call(["cmake", "--build", build, "--target", "talmir_python",
                               "-j", jobs])
        built = os.path.join(build, "python", "talmir", os.path.basename(self.get_ext_filename(
            ext.name)))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        self.copy_file(built, target)


setup(
    name="talmir",
    version=version(),
    description="Derivative-free optimisation of expensive functions under bounds and "
                "constraints (trust region on quadratic interpolation models)",
    packages=["talmir"],
    package_dir={"": "python"},
    ext_modules=[CMakeExtension("talmir._core")],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.9",
    install_requires=["numpy", "scipy"],
    zip_safe=False,
)
