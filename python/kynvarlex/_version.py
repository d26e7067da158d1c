"""The package's version: the version of the library it binds."""

__version__ = "1.2.0"
