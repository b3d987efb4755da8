#!/usr/bin/python3
"""Checks the PyMOL plugin archive as PyMOL's Plugin Manager installs it.

    check_plugin.py TALVEN_CLI PLUGIN_ZIP EXAMPLES_DIR

The archive must hold talven/__init__.py; PyMOL's own installation routine
(pymol.plugins.installation.installPluginFromFile, what "Install New
Plugin" from a local file runs) must install it into a plugin folder and
load it, its __init_plugin__ adding the menu entry TALVEN, and the command
talven typed then must load the example structure. Runs in a PyMOL of its
own (pymol -cq, no window) with HOME in a temporary folder, since the
Plugin Manager saves its folders there.

Exit status 77 (a skip for CTest) when the pymol module is missing.
"""
import contextlib
import io
import os
import sys
import tempfile
import zipfile

from viewer_support import SKIP, CheckFailed, expect, missing_module


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    cli, archive, examples = (os.path.abspath(a) for a in sys.argv[1:])
    skip = missing_module([("pymol", "python3-pymol")])
    if skip:
        print(skip)
        return SKIP
    with tempfile.TemporaryDirectory() as home:
        os.environ["HOME"] = home
        os.environ["TALVEN_CLI"] = cli
        try:
            check(archive, examples, home)
        except CheckFailed as e:
            print("FAILED:", e)
            return 1
    return 0


def check(archive, examples, home):
    names = zipfile.ZipFile(archive).namelist()
    expect("talven/__init__.py" in names, f"{archive} holds {names}, no talven/__init__.py")

    import pymol
    pymol.finish_launching(["pymol", "-cq"])
    from pymol import cmd, plugins
    from pymol.plugins import installation, legacysupport

    # The Plugin Manager's message boxes need a window; their texts are kept.
    said = []
    for box in ("showinfo", "askyesno", "askokcancel"):
        setattr(legacysupport.tkMessageBox, box,
                lambda title, text, parent=None, said=said: said.append((title, text)) or True)
    menu = []
    plugins.addmenuitemqt = lambda label, command=None, menuName="PluginQt": menu.append(label)

    folder = os.path.join(home, "plugins")
    os.makedirs(folder)
    installation.installPluginFromFile(archive, parent=object(), plugdir=folder)
    expect(os.path.exists(os.path.join(folder, "talven", "__init__.py")),
           f"the plugin folder holds {os.listdir(folder)}; the manager said {said}")
    expect(said and said[-1][0] == "Success", f"the manager said {said}")
    expect(menu == ["TALVEN"], f"__init_plugin__ added the menu entries {menu}")

    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        cmd.do(f"talven {examples}/two_chains.pdb")
    expect(cmd.get_names("objects") == ["two_chains"] and cmd.count_atoms("two_chains") == 26,
           f"talven after installing loads {cmd.get_names('objects')}; printed "
           f"{printed.getvalue()!r}")
    expect(" talven: two_chains: 26 atoms" in printed.getvalue(),
           f"talven printed {printed.getvalue()!r}")
    print("ok: the plugin archive installs with PyMOL's Plugin Manager, adds its menu entry "
          "and the command talven")


if __name__ == "__main__":
    sys.exit(main())
