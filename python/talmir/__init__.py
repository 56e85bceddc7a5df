"""TALMIR: derivative-free optimisation of expensive functions under bounds and constraints.

    import talmir
    result = talmir.minimize(lambda x: (x[0] - 1)**2 + (x[1] - 2)**2, [0, 0])

See talmir.minimize for the problem, the options and the result.
"""

from ._minimize import TalmirError, default_options, minimize

__all__ = ["minimize", "default_options", "TalmirError"]
__version__ = "1.11.0"
