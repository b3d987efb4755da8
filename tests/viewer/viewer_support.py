"""What the PyMOL checks of talven-cli share: the skip status, the test
structures of Debian's python-biopython-doc, a PyMOL instance of its own (with
the extension's commands, where asked), and running labelled checks."""
import importlib
import importlib.util

SKIP = 77  # a skip for CTest
BIOPYTHON_PDB = "/usr/share/doc/python-biopython-doc/Tests/PDB"


class CheckFailed(Exception):
    pass


class Missing(Exception):
    """A structure that a check needs is not installed."""


def expect(condition, message):
    if not condition:
        raise CheckFailed(message)


def missing_module(modules):
    """The first of (module, Debian package) pairs that cannot be imported,
    as a skip message; None when all can."""
    for module, package in modules:
        try:
            importlib.import_module(module)
        except ImportError:
            return f"SKIPPED: the {module} Python module is missing (Debian package {package})"
    return None


def start_pymol(retain_order=False):
    """A started PyMOL instance of its own, quiet, without the drawing thread
    that pymol.finish_launching starts."""
    import pymol2
    pymol = pymol2.PyMOL()
    pymol.start()
    pymol.cmd.feedback("disable", "all", "everything")
    if retain_order:
        pymol.cmd.set("retain_order", 1)  # atoms in the file's order
    return pymol


def model_of(cmd, path, name="structure"):
    """State 1 of PATH as PyMOL loads it (atoms and bonds); the object is
    gone again after."""
    cmd.load(path, name)
    model = cmd.get_model(name, state=1)
    cmd.delete(name)
    return model


def load_extension(path):
    spec = importlib.util.spec_from_file_location("talven_extension", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def new_pymol(extension):
    """A PyMOL instance with the extension's commands, printing the results
    of commands as PyMOL's console does."""
    p = start_pymol()
    p.cmd.feedback("enable", "cmd", "results")
    extension.talven_register(p.cmd)
    return p


def run_checks(labelled):
    """Runs each (label, check) of LABELLED, printing what it gives; returns
    (passed, failed, skipped, the missing structures)."""
    passed, failed, skipped, missing = 0, 0, 0, set()
    for label, check in labelled:
        try:
            print(f"ok {label}: {check()}")
            passed += 1
        except CheckFailed as failure:
            print(f"FAILED {label}: {failure}")
            failed += 1
        except Missing as absent:
            print(f"skipped {label}: {absent} is missing")
            skipped += 1
            missing.add(str(absent))
    return passed, failed, skipped, missing


def summary(passed, failed, skipped):
    """Prints the counts; the exit status: a failure fails, and nothing
    passed (every structure missing) is a skip."""
    print(f"{passed} passed, {failed} failed, {skipped} skipped")
    if failed:
        return 1
    return SKIP if passed == 0 else 0
