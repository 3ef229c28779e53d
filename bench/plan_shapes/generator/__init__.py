"""Queries generated from a model's vocabulary, by family."""

from .base import Base
from .filters import Filters
from .forms import Forms
from .groups import Groups
from .paths import Paths
from .scopes import Scopes
from .shapes import Shapes


class Generator(Scopes, Shapes, Forms, Groups, Paths, Filters, Base):
    """Every family's builder over one vocabulary and one random sequence:
    the same seed and model give the same queries."""


FAMILIES = ["bgp", "bgp", "cross", "filter", "filter", "path", "path", "path", "exists", "optional", "minus",
            "union", "union", "subselect", "values", "aggregate", "aggregate", "construct", "ask",
            "optional_chain", "optional_chain", "hollow_group", "hollow_group", "free_path", "free_path",
            "many_ops", "nested_reads", "nested_reads", "early_filter", "values_anywhere", "uneven_union",
            "minus_products", "out_of_scope_bind"]


def generate(vocab, count, seed, families=None):
    """`count` queries as (name, text), the family of each drawn from
    `families` (a list with repeats as weights; FAMILIES by default)."""
    gen = Generator(vocab, seed)
    out = []
    for i in range(count):
        family = gen.rng.choice(families or FAMILIES)
        out.append((f"q{i:05d}-{family}", gen.query(family)))
    return out
