# Container tests
