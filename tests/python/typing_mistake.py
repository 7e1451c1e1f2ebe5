"""The same module used wrongly: mypy --strict must refuse it."""

import velmorin

count: int = velmorin.code(5000, 116.0, 40.0)  # a code is a str
