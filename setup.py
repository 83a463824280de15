"""`pip install .`: the Python module qdv, its extension built by CMake with
the rest of the tree (the library it wraps), with the setuptools Debian
ships; no build backend needs fetching. With Debian's pip:

    pip install --no-build-isolation .

(in a virtual environment, or with --break-system-packages for the user's
own site) takes the setuptools and pybind11 already installed.
"""

import os
import re
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

TOP = os.path.dirname(os.path.abspath(__file__))


def project_version():
    with open(os.path.join(TOP, "CMakeLists.txt"), encoding="utf-8") as cmake:
        return re.search(r"project\(qdv VERSION ([0-9.]+)", cmake.read()).group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    """Configures the tree for this interpreter, builds the module's target
    alone, and puts the extension where setuptools packs it."""

    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        configure = ["cmake", "-S", TOP, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                     "-DBUILD_TESTING=OFF", f"-DPython3_EXECUTABLE={sys.executable}"]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        subprocess.check_call(configure)
        subprocess.check_call(["cmake", "--build", build, "--target", "qdv_python"])
        built = os.path.join(build, "python", "qdv")
        name = "_core" + sysconfig.get_config_var("EXT_SUFFIX")
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(built, name), target)


setup(
    name="qdv",
    version=project_version(),
    description="Read, extract, check, create and edit .qdv game data archives",
    license="MIT",
    packages=["qdv"],
    package_dir={"": "python"},
    package_data={"qdv": ["py.typed", "_core.pyi"]},
    ext_modules=[CMakeExtension("qdv._core")],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.9",
    zip_safe=False,
)
